// Start-up of the `ondrel` program: from starting the process until its library window is
// shown with the library loaded, for libraries of several sizes. The program says when it is
// there by writing a line to the descriptor named in ONDREL_REPORT_READY.
#include "BenchSupport.h"
#include "JournalAtBound.h"
#include "LibraryGenerator.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace ondrel;

namespace {

// Saves a library of `count` clips (the mixed library, or ordinary texts only) in the data folder
// of the home folder `home`, with capture approved and the first run done.
void writeHome(const QString &home, int count, bool textsOnly = false)
{
    ClipStore store(home + QStringLiteral("/data/Ondrel"));
    LibrarySnapshot library = textsOnly ? bench::generateTextLibrary(count) : bench::generateLibrary(count);
    library.preferences.captureApproved = true;
    library.preferences.onboardingCompleted = true;
    store.replaceLibrary(std::move(library));
    if (!store.flush())
        qFatal("could not save the library");
}

std::unique_ptr<QTemporaryDir> homeWithLibrary(int count)
{
    auto dir = std::make_unique<QTemporaryDir>();
    writeHome(dir->path(), count);
    return dir;
}

// Peak resident memory of a process in MB (VmHWM).
double peakMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Waits for a line on the descriptor; false after the bound.
bool readyWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char buffer[16];
    return ::read(fd, buffer, sizeof buffer) > 0;
}

} // namespace

// Arg 1 = 1: the library's journal is at its fold bound (ordinary copies since the last fold,
// the program killed or not quit since), restored before each start.
static void BM_StartUntilWindowShownAndLoaded(benchmark::State &state)
{
    const auto home = homeWithLibrary(int(state.range(0)));
    const QString folder = home->filePath(QStringLiteral("data/Ondrel"));
    QTemporaryDir kept;
    const bool journal = state.range(1) == 1;
    if (journal)
        state.counters["journal_copies"] = bench::journalAtBound(folder, kept.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ONDREL_REPORT_READY"), QStringLiteral("3"));
    double peak = 0;
    for (auto _ : state) {
        if (journal)
            bench::restoreKept(kept.path(), folder);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int writeEnd = fds[1];
        child.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, 3); });
        QElapsedTimer timer;
        timer.start();
        child.start(QStringLiteral(ONDREL_APP_BINARY), {});
        ::close(fds[1]);
        const bool ready = readyWithin(fds[0], 60000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        ::close(fds[0]);
        if (!ready) {
            state.SkipWithError("the program did not report ready");
            child.kill();
            child.waitForFinished(5000);
            break;
        }
        peak = std::max(peak, peakMB(child.processId()));
        ::kill(pid_t(child.processId()), SIGTERM);
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            state.SkipWithError("the program did not quit cleanly");
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_StartUntilWindowShownAndLoaded)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    // For the launch script: a home folder with a library of N clips ("texts": ordinary texts).
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--home") == 0) {
        QCoreApplication app(argc, argv);
        writeHome(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc == 5 && qstrcmp(argv[4], "texts") == 0);
        return 0;
    }
    return ondrel::bench::runBenchmarks(argc, argv);
}
