#include "BenchSupport.h"
#include "JournalAtBound.h"
#include "LibraryGenerator.h"
#include "model/LibraryCoding.h"
#include "io/AtomicFile.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;

namespace {

// A library folder holding a saved library of `count` clips (the mixed library, or ordinary
// texts only).
std::unique_ptr<QTemporaryDir> savedLibrary(int count, bool texts = false)
{
    auto dir = std::make_unique<QTemporaryDir>();
    ClipStore store(dir->path());
    store.replaceLibrary(texts ? bench::generateTextLibrary(count) : bench::generateLibrary(count));
    if (!store.flush())
        qFatal("could not save the library");
    return dir;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Resident memory of this process in MB (VmRSS).
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool waitForLoad(ClipStore &store)
{
    if (store.isLoaded())
        return true;
    QEventLoop loop;
    QObject::connect(&store, &ClipStore::loadedChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return store.isLoaded();
}

} // namespace

// Opening on the calling thread: read library.json, decode it, index it and prune.
static void BM_OpenLibrary(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    for (auto _ : state) {
        ClipStore store(dir->path());
        benchmark::DoNotOptimize(store.clips().size());
    }
}

// Opening as the application does: the window could show when the constructor returns
// (`show_ms`, main thread), a copy can be captured (and journalled) once the files are read
// (`capture_ms`, elapsed), the library is usable when the worker's result is taken in
// (`usable_ms`, elapsed); `main_cpu_ms` is the main thread's CPU time from the constructor until
// the loaded library is published.
static void BM_OpenInBackground(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    double show = 0;
    double capture = 0;
    double usable = 0;
    double mainCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        ClipStore store(dir->path(), ClipStore::Loading::inBackground);
        show += double(timer.nsecsElapsed()) / 1e6;
        double captureAt = -1;
        QObject::connect(&store, &ClipStore::acceptsCapturesChanged, [&] {
            if (captureAt < 0)
                captureAt = double(timer.nsecsElapsed()) / 1e6;
        });
        if (!waitForLoad(store))
            state.SkipWithError("not loaded");
        usable += double(timer.nsecsElapsed()) / 1e6;
        capture += captureAt;
        mainCpu += threadCpuMs() - cpuBefore;
    }
    state.counters["show_ms"] = show / double(state.iterations());
    state.counters["capture_ms"] = capture / double(state.iterations());
    state.counters["usable_ms"] = usable / double(state.iterations());
    state.counters["main_cpu_ms"] = mainCpu / double(state.iterations());
}

// Main-thread CPU time of one change (the change, its description, publishing to a subscriber,
// and handing the write to the writer): a captured clip's insertion with de-duplication, a
// favourite toggle, a paste's use mark. Arg 1 = 1 gives the store a subscriber that keeps a copy
// of every snapshot (so each change copies the list of references, never the clips). Each
// change waits for its write outside the timing, so the next one starts with no write running.
static void BM_ChangeMainThread(benchmark::State &state, int kind)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    LibrarySnapshot held;
    QObject receiver;
    if (state.range(1))
        store.subscribe(&receiver, [&held](const LibrarySnapshot &s) { held = s; });
    const QUuid target = store.clips().at(store.clips().size() / 2).id;
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clip clip = Clip::create(ClipKind::text, QString(),
                                 QStringLiteral("Copied paragraph %1: the quick brown fox.").arg(++n),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
        const double start = threadSeconds();
        state.ResumeTiming();
        SaveTicket ticket;
        if (kind == 0)
            ticket = store.insert(std::move(clip), true).saved;
        else if (kind == 1)
            ticket = store.toggleFavorite(target).saved;
        else
            ticket = store.used(target).saved;
        state.PauseTiming();
        cpu += threadSeconds() - start;
        if (!store.wait(ticket))
            state.SkipWithError("not saved");
        state.ResumeTiming();
    }
    state.counters["main_thread_ms"] = cpu * 1000.0 / double(state.iterations());
}

// From a change to the moment its write is settled (on disk, flushed): elapsed time.
static void BM_ChangeToDurable(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    int n = 0;
    for (auto _ : state) {
        const auto result = store.insert(Clip::create(ClipKind::text, QString(), QStringLiteral("durable %1").arg(++n),
                                                      QStringLiteral("Editor"), QStringLiteral("org.example.editor")));
        if (!store.wait(result.saved))
            state.SkipWithError("not saved");
    }
}

// A copy's clip (inserted with de-duplication, as a capture does) into a library of ordinary
// texts, until it is durable (its write settled): elapsed time per copy, and the CPU time it cost
// the whole process (main thread and writer) and the main thread alone. Copies follow each
// other without pause, as in a burst, so the library is rewritten only when the writer's own
// bounds ask for it.
static void BM_CopyToDurable(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)), true);
    ClipStore store(dir->path());
    int n = 0;
    double process = 0;
    double main = 0;
    for (auto _ : state) {
        Clip clip = Clip::create(ClipKind::text, QString(),
                                 QStringLiteral("Copied paragraph %1: the quick brown fox jumps over the lazy dog.").arg(++n),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
        timespec p0{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
        const double m0 = threadSeconds();
        const auto result = store.insert(std::move(clip), true);
        main += threadSeconds() - m0;
        if (!store.wait(result.saved))
            state.SkipWithError("not saved");
        timespec p1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
        process += double(p1.tv_sec - p0.tv_sec) + double(p1.tv_nsec - p0.tv_nsec) / 1e9;
    }
    state.counters["cpu_ms"] = process * 1000.0 / double(state.iterations());
    state.counters["main_thread_ms"] = main * 1000.0 / double(state.iterations());
}

// Bytes this process has handed to write(2) so far (/proc/self/io wchar).
static qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// Minor page faults of this process so far (fresh memory touched).
static long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

static double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Copies made on their own, 5 s apart in real time, over a minute of use (13 copies) into a
// library of ordinary texts, with the store's own fold moments (its idle and bound): the
// processor time of the whole process (main thread and writer) and the bytes it wrote per copy,
// every rewrite they caused included (`rewrites` counts them). Then the cost of the fold that
// follows a long idle or quitting (`fold_cpu_ms`, `fold_MB`), and that fold spread over the
// copies that fill the journal to its bound (`fold_per_copy_at_bound_ms`, `_kB`), which is what
// a steady stream of copies without a pause costs on top.
static void BM_IsolatedCopies(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)), true);
    const int spacingMs = int(state.range(1));
    const int copies = 60000 / spacingMs + 1;
    const QString library = dir->filePath(QStringLiteral("library.json"));
    const LibrarySnapshot texts = bench::generateTextLibrary(copies, 99);
    for (auto _ : state) {
        ClipStore store(dir->path());
        // The library file on disk as at any later moment, not just written: its pages are not
        // still waiting for the disk when the copies flush theirs.
        ::sync();
        const qint64 journalStart = QFileInfo(store.journalPath()).size();
        int rewrites = 0;
        // A rewrite replaces library.json by a new file.
        const auto inode = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(library).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        ino_t lastFile = inode();
        const double cpu0 = processSeconds();
        const qint64 written0 = bytesWritten();
        const long faults0 = pageFaults();
        for (int i = 0; i < copies; ++i) {
            if (!store.wait(store.insert(bench::copiedText(texts.clips.at(i).text), true).saved))
                state.SkipWithError("not saved");
            // The rest of the spacing with the event loop running: the store's timers are live.
            QEventLoop loop;
            QTimer::singleShot(spacingMs, &loop, &QEventLoop::quit);
            loop.exec();
            if (inode() != lastFile) {
                ++rewrites;
                lastFile = inode();
            }
        }
        const double cpu = processSeconds() - cpu0;
        const qint64 written = bytesWritten() - written0;
        const long faults = pageFaults() - faults0;
        const qint64 journalGrowth = QFileInfo(store.journalPath()).size() - journalStart;

        const double fold0 = processSeconds();
        const qint64 foldWritten0 = bytesWritten();
        if (!store.flush())
            state.SkipWithError("not folded");
        const double foldCpu = processSeconds() - fold0;
        const qint64 foldWritten = bytesWritten() - foldWritten0;
        const double copiesToBound = double(changejournal::kFoldBytes) / (double(journalGrowth) / copies);

        state.counters["copies"] = copies;
        state.counters["rewrites"] = rewrites;
        state.counters["cpu_ms_per_copy"] = cpu * 1000.0 / copies;
        state.counters["kB_written_per_copy"] = double(written) / 1000.0 / copies;
        state.counters["page_faults_per_copy"] = double(faults) / copies;
        state.counters["fold_cpu_ms"] = foldCpu * 1000.0;
        state.counters["fold_MB"] = double(foldWritten) / 1e6;
        state.counters["fold_per_copy_at_bound_ms"] = foldCpu * 1000.0 / copiesToBound;
        state.counters["fold_per_copy_at_bound_kB"] = double(foldWritten) / 1000.0 / copiesToBound;
    }
}

// Opening a library of ordinary texts as the application does, with a journal at its bound
// (Arg 1 = 1: ordinary copies since the last fold) or none: until the library is usable
// (elapsed), and the processor time of the whole process meanwhile (`process_cpu_ms`, which a
// loaded machine changes less than the elapsed time).
static void BM_OpenWithJournalAtBound(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)), true);
    QTemporaryDir keep;
    const bool journal = state.range(1) == 1;
    const int copies = journal ? bench::journalAtBound(dir->path(), keep.path()) : 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (journal)
            bench::restoreKept(keep.path(), dir->path());
        state.ResumeTiming();
        const double cpu0 = processSeconds();
        auto store = std::make_unique<ClipStore>(dir->path(), ClipStore::Loading::inBackground);
        if (!waitForLoad(*store) || store->needsRecovery() || store->clips().isEmpty())
            state.SkipWithError("not loaded");
        cpu += processSeconds() - cpu0;
        // Its quit folds the journal in, outside the timing (the next round restores the files).
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = cpu * 1000.0 / double(state.iterations());
    state.counters["copies_replayed"] = copies;
}

// A new manual order for every clip (reversed), main thread only.
static void BM_ReorderAll(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    QList<QUuid> ids;
    for (const Clip &c : store.clips())
        ids.prepend(c.id);
    for (auto _ : state) {
        const EditResult result = store.reorder(ids);
        state.PauseTiming();
        if (!store.wait(result))
            state.SkipWithError("not saved");
        state.ResumeTiming();
    }
}

// Twenty copies made 100 ms apart while the writer is busy with each: how many are kept.
static void BM_TwentyCopies(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    int kept = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QList<SaveTicket> tickets;
        int made = 0;
        QTimer timer;
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            tickets.append(store.insert(Clip::create(ClipKind::text, QString(), QStringLiteral("copy %1").arg(made),
                                                     QStringLiteral("Editor"), QStringLiteral("org.example.editor")))
                               .saved);
            if (++made == 20) {
                timer.stop();
                loop.quit();
            }
        });
        timer.start();
        loop.exec();
        store.flush();
        kept = 0;
        for (int i = 0; i < tickets.size(); ++i) {
            const bool written = tickets.at(i).isFinished() && tickets.at(i).result();
            const bool inOrder = store.clips().at(19 - i).text == QStringLiteral("copy %1").arg(i);
            kept += written && inOrder ? 1 : 0;
        }
    }
    state.counters["kept_of_20"] = kept;
}

// Resident memory of a process that opens the library as the application does (in the
// background, then usable), after 50 copies (each journalled), and after the fold that follows
// them (a long idle, or quitting), measured in a child process of its own so the benchmark's
// generated library does not count. `added_*_MB` is what the library adds over an empty library
// that went through the same steps, `added_*_per_file` that as a multiple of library.json's size.
// Arg 1 = 1: ordinary texts only.
struct Resident {
    double opened = 0;
    double copied = 0;
    double folded = 0;
};

static Resident measureChild(const QString &folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure-memory"), folder});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble(), figures.value(2).toDouble()};
}

static void BM_ResidentMemory(benchmark::State &state)
{
    const bool texts = state.range(1) == 1;
    const auto dir = savedLibrary(int(state.range(0)), texts);
    const auto empty = savedLibrary(0);
    const qint64 fileBytes = QFileInfo(dir->filePath(QStringLiteral("library.json"))).size();
    Resident library;
    Resident none;
    for (auto _ : state) {
        library = measureChild(dir->path());
        none = measureChild(empty->path());
        if (library.opened == 0 || none.opened == 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
    }
    const auto perFile = [&](double addedMB) { return addedMB * 1024 * 1024 / double(fileBytes); };
    state.counters["library_MB"] = double(fileBytes) / 1e6;
    state.counters["rss_open_MB"] = library.opened;
    state.counters["added_open_MB"] = library.opened - none.opened;
    state.counters["added_open_per_file"] = perFile(library.opened - none.opened);
    state.counters["added_50_copies_MB"] = library.copied - none.copied;
    state.counters["added_50_copies_per_file"] = perFile(library.copied - none.copied);
    state.counters["added_folded_MB"] = library.folded - none.folded;
    state.counters["added_folded_per_file"] = perFile(library.folded - none.folded);
}

// The atomic private write alone, for the size of a library file of that many clips.
static void BM_AtomicWrite(benchmark::State &state)
{
    const QByteArray bytes = coding::encodeLibrary(bench::generateLibrary(int(state.range(0))));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    for (auto _ : state)
        AtomicFile::write(path, bytes);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

BENCHMARK(BM_OpenLibrary)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInBackground)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChangeMainThread, insert, 0)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChangeMainThread, favorite, 1)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChangeMainThread, used, 2)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeToDurable)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyToDurable)->Arg(100)->Arg(10000)->Arg(50000)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsolatedCopies)
    ->ArgsProduct({{100, 10000, 50000}, {5000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenWithJournalAtBound)
    ->ArgsProduct({{100, 10000, 50000}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReorderAll)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyCopies)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResidentMemory)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AtomicWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The child of BM_ResidentMemory: open, report, 50 copies, report, the fold, report.
    if (argc == 3 && qstrcmp(argv[1], "--measure-memory") == 0) {
        QCoreApplication app(argc, argv);
        ClipStore store(QString::fromLocal8Bit(argv[2]), ClipStore::Loading::inBackground);
        if (!waitForLoad(store))
            return 1;
        const double opened = residentMB();
        const LibrarySnapshot texts = bench::generateTextLibrary(50, 99);
        for (const Clip &text : texts.clips) {
            if (!store.wait(store.insert(bench::copiedText(text.text), true).saved))
                return 1;
            // The event loop runs between copies, as in the application.
            QCoreApplication::processEvents();
        }
        const double copied = residentMB();
        if (!store.wait(store.save()))
            return 1;
        QCoreApplication::processEvents();
        std::printf("%.1f %.1f %.1f\n", opened, copied, residentMB());
        return 0;
    }
    // For profiling by hand: write a library of N clips (the mixed library, or "texts") into a
    // folder, open one and report how long it took to become usable, or open one and make N
    // copies on their own (M ms apart) and end without the fold of a quit, so that a profile of
    // N copies minus one of none is what the copies cost.
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--generate") == 0) {
        QCoreApplication app(argc, argv);
        ClipStore store(QString::fromLocal8Bit(argv[2]));
        const int count = QByteArray(argv[3]).toInt();
        store.replaceLibrary(argc == 5 && qstrcmp(argv[4], "texts") == 0 ? bench::generateTextLibrary(count)
                                                                         : bench::generateLibrary(count));
        return store.flush() ? 0 : 1;
    }
    // ... or fill the journal of a library to its bound, keeping its files as they are then in
    // a second folder (a library folder to open with --open).
    if (argc == 4 && qstrcmp(argv[1], "--journal-at-bound") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("%d copies\n", bench::journalAtBound(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
        return 0;
    }
    if (argc == 5 && qstrcmp(argv[1], "--copies") == 0) {
        QCoreApplication app(argc, argv);
        ClipStore store(QString::fromLocal8Bit(argv[2]));
        const int copies = QByteArray(argv[3]).toInt();
        const int spacingMs = QByteArray(argv[4]).toInt();
        const LibrarySnapshot texts = bench::generateTextLibrary(std::max(copies, 1), 99);
        const auto faults = [](int who) {
            rusage usage{};
            getrusage(who, &usage);
            return usage.ru_minflt;
        };
        const double cpu0 = processSeconds();
        const long faults0 = faults(RUSAGE_SELF);
        const long mainFaults0 = faults(RUSAGE_THREAD);
        for (int i = 0; i < copies; ++i) {
            if (!store.wait(store.insert(bench::copiedText(texts.clips.at(i).text), true).saved))
                return 1;
            QEventLoop loop;
            QTimer::singleShot(spacingMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (copies > 0)
            std::printf("%.3f ms of processor time and %.1f page faults (%.1f on the main thread) per copy\n",
                        (processSeconds() - cpu0) * 1000.0 / copies, double(faults(RUSAGE_SELF) - faults0) / copies,
                        double(faults(RUSAGE_THREAD) - mainFaults0) / copies);
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (argc == 3 && qstrcmp(argv[1], "--open") == 0) {
        QCoreApplication app(argc, argv);
        QElapsedTimer timer;
        timer.start();
        ClipStore store(QString::fromLocal8Bit(argv[2]), ClipStore::Loading::inBackground);
        if (!waitForLoad(store))
            return 1;
        std::printf("usable after %.1f ms, %lld clips\n", double(timer.nsecsElapsed()) / 1e6,
                    static_cast<long long>(store.clips().size()));
        return 0;
    }
    return ondrel::bench::runBenchmarks(argc, argv);
}
