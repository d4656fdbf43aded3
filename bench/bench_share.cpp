// Sharing a clip with a 100 MiB attachment through Dropbox, against a fake Dropbox in a child
// process on 127.0.0.1: the share file is read off the main thread, uploaded and linked.
// Reported: the longest time the main thread went without turning its event loop
// (longest_block_ms, goal under 16 ms) and the resident memory the share added at its peak
// (added_peak_MB, goal under 250 MiB). idle_longest_block_ms is the same measure over two idle
// seconds before: what the machine's scheduling alone costs.
#include "FakeDropboxServer.h"
#include "connections/Integrations.h"
#include "fake/MemorySecretStore.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstring>

using namespace ondrel;

namespace {


// The value of a line of /proc/self/status in MB.
double statusMB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak (VmHWM) again from the present resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int serve()
{
    test::FakeDropboxServer dropbox;
    QTextStream(stdout) << dropbox.server.port() << Qt::endl;
    return QCoreApplication::exec();
}

void BM_ShareLargeAttachment(benchmark::State &state)
{
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(10'000)) {
        state.SkipWithError("the fake Dropbox did not start");
        return;
    }
    const quint16 port = quint16(server.readLine().trimmed().toUInt());

    QTemporaryDir folder;
    ClipStore store(folder.path());
    const QString relative = QStringLiteral("Assets/") + uuidText(newUuid()) + QStringLiteral("/large.bin");
    QDir().mkpath(QFileInfo(folder.filePath(relative)).path());
    {
        QFile file(folder.filePath(relative));
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'x');
        for (qint64 written = 0; written < state.range(0); written += block.size())
            file.write(block.left(int(std::min<qint64>(block.size(), state.range(0) - written))));
    }
    Clip clip;
    clip.id = newUuid();
    clip.kind = ClipKind::file;
    clip.title = QStringLiteral("large.bin");
    clip.assetPaths = {relative};

    const test::FakeDropboxServer names; // the tokens the fake server hands out
    auto keyring = std::make_shared<platform::MemorySecretStore>();
    const QString key = QStringLiteral("ondrelBenchKey");
    keyring->items.insert(QStringLiteral("dropbox-session"),
                          QString::fromUtf8(DropboxCredentials{key, names.accessToken, names.refreshToken,
                                                               Clock::now().toUnix() + 3600}
                                                .encode()));
    DropboxDependencies deps;
    deps.buildAppKey = key;
    deps.keyring = keyring;
    deps.endpoints = DropboxTestEndpoints::loopback(port);
    Integrations::Options options;
    options.dropbox = std::move(deps);
    Integrations hub(store, std::move(options));
    QElapsedTimer wait;
    wait.start();
    while (!hub.canShareDropbox() && wait.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    // The same measure over two idle seconds: the floor that the machine's own scheduling sets.
    double idleLongestMs = 0;
    {
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            idleLongestMs = std::max(idleLongestMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    double longestBlockMs = 0;
    double addedPeakMB = 0;
    for (auto _ : state) {
        const double before = statusMB("VmRSS:");
        resetPeak();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestBlockMs = std::max(longestBlockMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        bool done = false;
        QString outcome;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                outcome = (co_await hub.share(clip)).toString();
            } catch (const Error &error) {
                outcome = error.description();
            }
            done = true;
        };
        QCoro::Task<void> sharing = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        addedPeakMB = std::max(addedPeakMB, statusMB("VmHWM:") - before);
        if (!outcome.startsWith(QLatin1String("https://"))) {
            state.SkipWithError(qPrintable(QStringLiteral("the share failed: ") + outcome));
            break;
        }
    }
    state.counters["longest_block_ms"] = longestBlockMs;
    state.counters["added_peak_MB"] = addedPeakMB;
    state.counters["idle_longest_block_ms"] = idleLongestMs;
    server.kill();
    server.waitForFinished(5000);
}
// 100 MiB is the case that matters; 1 KiB shows what the share costs whatever the size.
BENCHMARK(BM_ShareLargeAttachment)->Arg(1024)->Arg(100 * 1024 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
