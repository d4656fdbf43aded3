// Preparing a 60 MB update: the archive's checksum, unpacking it, checking the unpacked bundle
// against its signed file list, and staging the copy beside the installed bundle; then the
// whole preparation. All of it runs on a worker; the main thread only awaits it.

#include "ReleaseSigning.h"
#include "update/BundleSignature.h"
#include "update/UpdatePreparation.h"
#include "update/UpdateProcessRunner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace ondrel;
using namespace ondrel::update;

namespace {

// One signed release, its archive and an installed copy, all in one temporary folder. The folder
// is declared first because the paths below are built from it, and it is destroyed last, taking
// everything with it.
struct Fixture {
    QTemporaryDir dir;
    release::ReleaseKey key = release::ReleaseKey::generate();
    QString release = dir.filePath(QStringLiteral("release/Ondrel"));
    QString archivePath = dir.filePath(QStringLiteral("release/Ondrel.zip"));
    QByteArray archive;
    QString current = dir.filePath(QStringLiteral("apps/Ondrel"));

    // The order matters: the files are written first, then the release is signed, then the archive
    // is made from the signed bundle and read into memory. A file added after the signing would
    // not be in the signed list.
    Fixture()
    {
        const QByteArray info = QJsonDocument(QJsonObject{{QStringLiteral("identifier"), QStringLiteral("local.ondrel.app")},
                                                          {QStringLiteral("shortVersion"), QStringLiteral("2.0")}})
                                    .toJson(QJsonDocument::Compact);
        // Both bundles get the same small skeleton, but only the release gets the large parts and
        // a signature.
        for (const QString &bundle : {release, current}) {
            QDir().mkpath(bundle + QStringLiteral("/bin"));
            QDir().mkpath(bundle + QStringLiteral("/share"));
            write(bundle + QStringLiteral("/bundle.json"), info);
            write(bundle + QStringLiteral("/bin/ondrel"), "#!/bin/sh\n");
        }
        // 30 files of 2 MB that do not compress: a 60 MB bundle and archive.
        QByteArray block(2 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < 30; ++i) {
            // The count is in 32-bit words, not bytes: 2,097,152 / 4 = 524,288. The block starts
            // uninitialised and is filled again for each part, so no two parts share their content
            // by design.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            write(release + QStringLiteral("/share/part-%1.bin").arg(i), block);
        }
        release::signBundle(release, QStringLiteral("ONDREL"), key);
        release::makeArchive(release, archivePath);
        QFile file(archivePath);
        file.open(QIODevice::ReadOnly);
        archive = file.readAll();
    }
    // Replaces what the file held. The parent folder must exist already, since QFile does not
    // create it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // Every path lies inside the temporary folder, so a run does not touch a real installation.
    // The bundle identifier is the one written to bundle.json, and the public key belongs to the
    // key that signed the release. The writable check answers yes for any path.
    UpdatePreparationContext context() const
    {
        UpdatePreparationContext context;
        context.current = current;
        context.bundleID = QStringLiteral("local.ondrel.app");
        context.installedReceipt = dir.filePath(QStringLiteral("data/UpdateReceipt.json"));
        context.workRoot = dir.filePath(QStringLiteral("cache"));
        context.publicKey = key.publicKey();
        context.writable = [](const QString &) { return true; };
        return context;
    }
};

// Built at the first call and shared by the benchmarks after that. Each benchmark calls it before
// its loop, so the slow set-up stays out of the figures.
Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void BM_UpdateChecksum(benchmark::State &state)
{
    Fixture &f = fixture();
    // Taken from the same bytes before the loop, so the digest matches and the timed part is the
    // check alone.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(f.archive, QCryptographicHash::Sha256).toHex());
    for (auto _ : state)
        UpdatePreparation::verifyChecksum(f.archive, digest, CancellationToken::none());
    state.SetBytesProcessed(state.iterations() * f.archive.size());
}
BENCHMARK(BM_UpdateChecksum)->Unit(benchmark::kMillisecond);

void BM_UpdateUnpack(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString root = f.dir.filePath(QStringLiteral("unpack"));
    QDir().mkpath(root);
    for (auto _ : state) {
        const QString target = root + QStringLiteral("/expanded");
        // With -n unzip skips files that exist already, and it asks no questions that would block
        // the run. The numbers are the time limit and the output cap, in the order the runner
        // below takes them.
        runCommand(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-q"), QStringLiteral("-n"), f.archivePath, QStringLiteral("-d"), target},
                   120, 1024 * 1024, root);
        // The copy must go before the next round: with -n, files left behind would be skipped and
        // almost nothing would be measured. The removal itself is not timed.
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateUnpack)->Unit(benchmark::kMillisecond);

// Reads the release folder in place and leaves nothing to clear away, so the rounds need no pause.
void BM_UpdateListCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        BundleSignature::verify(f.release, f.key.publicKey(), QStringLiteral("ONDREL"));
}
BENCHMARK(BM_UpdateListCheck)->Unit(benchmark::kMillisecond);

void BM_UpdateStaging(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString root = f.dir.filePath(QStringLiteral("stage"));
    QDir().mkpath(root);
    for (auto _ : state) {
        const QString target = root + QStringLiteral("/.Ondrel-update-bench");
        // With -T the target is the copy itself, never a folder to copy into, and -a keeps modes,
        // times and links. The target is removed after each round so that the next one creates
        // every file again.
        runCommand(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("-T"), f.release, target}, 120, 1024 * 1024, root);
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateStaging)->Unit(benchmark::kMillisecond);

void BM_UpdatePrepareWhole(benchmark::State &state)
{
    Fixture &f = fixture();
    UpdateManifest manifest{QStringLiteral("2.0"), QUrl(), QString::fromLatin1(QCryptographicHash::hash(f.archive, QCryptographicHash::Sha256).toHex()),
                            QStringLiteral("ONDREL")};
    const UpdatePreparationContext context = f.context();
    // Fits the five-argument runCommand to the four arguments a runner gets by fixing the work
    // folder. The folder is captured by value, so the runner does not depend on the context
    // staying alive.
    const CommandRunner runner = [root = context.workRoot](const QString &program, const QStringList &arguments, double timeout,
                                                           qint64 cap) {
        return runCommand(program, arguments, timeout, cap, root);
    };
    for (auto _ : state) {
        const PreparedUpdate prepared = UpdatePreparation::prepareOnWorker(f.archive, manifest, context, runner, CancellationToken::none());
        state.PauseTiming();
        prepared.discard();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdatePrepareWhole)->Unit(benchmark::kMillisecond);

} // namespace

// These benchmarks use the library's own clocks, not manual time. The work of unzip and cp happens
// in child processes, so it shows in the elapsed time but not in the CPU column.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
