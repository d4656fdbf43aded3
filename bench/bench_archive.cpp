/*
 * Measures the stages of backing up a library, separately and end to end: gathering attachments,
 * encoding, sealing, exporting to a file and importing it again. All but the empty seal work on
 * one shared library with real attachment files, built when a benchmark first asks for it and kept
 * until the process ends. Each benchmark prepares its input before its loop, so the time covers
 * the stage itself, and most report a size in units of 1,000,000 bytes beside it.
 */
#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "archive/ArchiveEncryption.h"
#include "archive/ArchivePreparation.h"
#include "archive/LibraryArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

// A 10,000-clip library on disk: every attachment path of the generated library gets a
// 32 KiB file.
struct LibraryOnDisk {
    // Holds the attachment files, and is removed with them when the shared instance is destroyed
    // at exit.
    QTemporaryDir dir;
    LibrarySnapshot library = bench::generateLibrary(10'000);
    qint64 attachmentBytes = 0;

    LibraryOnDisk()
    {
        // One varied pattern serves for every file, starting 0, 187, 119 as unsigned bytes. The
        // product is taken in the width of qsizetype, and the cast to char keeps its low eight
        // bits after the shift.
        QByteArray bytes(32 * 1024, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        for (const Clip &c : library.clips) {
            for (const QString &p : c.assetPaths) {
                const QString file = dir.filePath(p);
                // Each attachment path has a folder of its own, which must exist before the file
                // can be opened for writing.
                QDir().mkpath(QFileInfo(file).path());
                QFile f(file);
                if (f.open(QIODevice::WriteOnly))
                    f.write(bytes);
                attachmentBytes += bytes.size();
            }
        }
    }

    static LibraryOnDisk &shared()
    {
        // Built once, because the benchmark library may call a benchmark function several times
        // while it settles the iteration count. Callers fetch it before their loop, which keeps
        // the building out of the figures.
        static LibraryOnDisk instance;
        return instance;
    }
};

void BM_CollectAttachments(benchmark::State &state)
{
    auto &lib = LibraryOnDisk::shared();
    for (auto _ : state) {
        LibraryArchive a = ArchivePreparation::archiveOf(lib.library, lib.dir.path(), CancellationToken::none());
        benchmark::DoNotOptimize(a.assets.size());
    }
    state.counters["attachmentMB"] = double(lib.attachmentBytes) / 1e6;
}

void BM_EncodeArchive(benchmark::State &state)
{
    auto &lib = LibraryOnDisk::shared();
    // Gathered once outside the loop, so that reading the attachments does not count as encoding.
    const LibraryArchive a = ArchivePreparation::archiveOf(lib.library, lib.dir.path(), CancellationToken::none());
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray text = a.encode();
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["MB"] = double(size) / 1e6;
}

void BM_Seal(benchmark::State &state)
{
    auto &lib = LibraryOnDisk::shared();
    // Only the encoded bytes are needed here, so the archive itself is a temporary. Comparing the
    // result with BM_SealEmpty separates the cost that grows with the size from the fixed one.
    const QByteArray text = ArchivePreparation::archiveOf(lib.library, lib.dir.path(), CancellationToken::none()).encode();
    for (auto _ : state) {
        const QByteArray sealed = ArchiveEncryption::encrypt(text, kPassword);
        benchmark::DoNotOptimize(sealed.constData());
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}

// The fixed cost of every seal and open: 600,000 PBKDF2 rounds.
void BM_SealEmpty(benchmark::State &state)
{
    for (auto _ : state) {
        const QByteArray sealed = ArchiveEncryption::encrypt(QByteArray(), kPassword);
        benchmark::DoNotOptimize(sealed.constData());
    }
}

void BM_Export(benchmark::State &state)
{
    auto &lib = LibraryOnDisk::shared();
    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("backup.ondrel"));
    // Argument 0 exports without a password, 1 with one.
    const std::optional<QString> password = state.range(0) ? std::optional<QString>(kPassword) : std::nullopt;
    qint64 size = 0;
    for (auto _ : state) {
        const QString temporary = ArchivePreparation::exported(lib.library, lib.dir.path(), destination, password,
                                                               CancellationToken::none());
        // The export lands in a temporary file first, so the move is part of the measured work.
        // From the second iteration on, the destination already holds the previous backup.
        ArchivePreparation::moveIntoPlace(temporary, destination);
        size = QFileInfo(destination).size();
    }
    state.counters["MB"] = double(size) / 1e6;
}

void BM_Import(benchmark::State &state)
{
    auto &lib = LibraryOnDisk::shared();
    QTemporaryDir out;
    const QString backup = out.filePath(QStringLiteral("backup.ondrel"));
    const std::optional<QString> password = state.range(0) ? std::optional<QString>(kPassword) : std::nullopt;
    // The backup is written once, with the same optional password that the loop later opens it
    // with.
    ArchivePreparation::moveIntoPlace(
        ArchivePreparation::exported(lib.library, lib.dir.path(), backup, password, CancellationToken::none()), backup);
    QTemporaryDir target;
    QDir().mkpath(target.filePath(QStringLiteral("Assets")));
    for (auto _ : state) {
        PreparedLibraryImport prepared = ArchivePreparation::imported(backup, target.path(), password, CancellationToken::none());
        benchmark::DoNotOptimize(prepared.library.clips.size());
        // Clearing away what the import prepared is not part of the figure, but it has to happen
        // in each iteration so that leftovers do not pile up in the target folder.
        state.PauseTiming();
        prepared.cleanup();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_CollectAttachments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond);
// The argument is read as state.range(0), and its name labels the two variants in the report.
BENCHMARK(BM_Export)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
