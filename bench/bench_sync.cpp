// Sync passes against pouchdb-server on 127.0.0.1: the first sync of a large library (upload
// from one computer, download into another) and a pass with one changed clip. Reported: wall
// time, the longest time the main thread was kept from its event loop, and the process's peak
// resident memory; for the pass, also its metadata read and, beside it, the same pages read
// as bytes alone (the server's and the transport's share; bench_sync_server.sh measures it with
// curl).

#include "AwaitTask.h"
#include "LibraryGenerator.h"
#include "SyncServer.h"

#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "store/ClipStore.h"
#include "sync/CloudDownload.h"
#include "sync/CloudMetadata.h"
#include "sync/CloudUpload.h"
#include "sync/CouchDatabase.h"
#include "sync/IncomingChanges.h"
#include "util/FreeOnWorker.h"
#include "util/Uuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "MainThreadWatch.h"

#include <benchmark/benchmark.h>

#include <functional>

#include <sys/resource.h>
#include <time.h>

using namespace ondrel;
using namespace ondrel::CloudSync;

namespace {

using test::finish;
using bench::MainThreadWatch;


double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Computer {
    QTemporaryDir folder;
    QTemporaryDir downloads;
    std::unique_ptr<ClipStore> store = std::make_unique<ClipStore>(folder.path());
    std::unique_ptr<CouchDatabase> database;

    // How long the last pass took to read the metadata.
    double metadataSeconds = 0;

    CloudSyncReport pass()
    {
        CloudSyncReport report;
        const CloudAuthorization authorized = [] { return true; };
        QElapsedTimer clock;
        clock.start();
        RemoteMap remote = finish(fetchMetadata(*database, report, authorized));
        metadataSeconds = double(clock.nsecsElapsed()) / 1e9;
        finish(download(remote, *store, *database, report, authorized));
        finish(upload(remote, *store, *database, report, authorized));
        // As a sync service would, the pass lets a worker free the metadata of every record.
        freeOnWorker(std::move(remote));
        return report;
    }
};

// A library of `clips` texts, 500 of them images with an attachment of about 20 kB each.
LibrarySnapshot libraryWithImages(const QString &folder, int clips)
{
    LibrarySnapshot s = bench::generateTextLibrary(clips);
    QRandomGenerator rng(5);
    QList<Clip> all(s.clips.begin(), s.clips.end());
    for (int i = 0; i < 500 && i < all.size(); ++i) {
        Clip &c = all[i * (all.size() / 500)];
        c.kind = ClipKind::image;
        QByteArray bytes(20000, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(rng.bounded(256));
        const QString relative = QStringLiteral("Assets/") + uuidText(newUuid()) + QStringLiteral("/image.png");
        fs::makePrivateFolders(folder + u'/' + relative.section(u'/', 0, 1));
        AtomicFile::write(folder + u'/' + relative, bytes);
        c.assetPaths = {relative};
    }
    s.clips = all;
    return s;
}

struct Account {
    std::unique_ptr<test::SyncServer> server = std::make_unique<test::SyncServer>();
    QString name;
    QUrl url;
    explicit Account(int n) : name(QStringLiteral("bench-%1").arg(n))
    {
        url = server->createUserDatabase(name, QStringLiteral("bench"), QStringLiteral("pw"));
    }
    // The server's and the transport's share of a metadata read: every page of `_all_docs` in
    // the ranges the database reads (the same account, a range a connection, all at once), taken
    // as bytes (only the last identifier is looked for).
    double rawMetadataSeconds() const
    {
        QNetworkAccessManager network;
        const QStringList bounds = CouchDatabase::rangeBounds();
        const auto key = [](const QString &id) {
            return QString::fromLatin1(QUrl::toPercentEncoding(u'"' + id + u'"'));
        };
        QEventLoop loop;
        int reading = 0;
        std::function<void(int, QString)> ask = [&](int range, QString after) {
            QUrl page = url;
            page.setPath(url.path() + QStringLiteral("/_all_docs"));
            QString query = QStringLiteral("include_docs=true&limit=200");
            if (!after.isEmpty())
                query += QStringLiteral("&startkey=") + key(after);
            if (range < bounds.size())
                query += QStringLiteral("&endkey=") + key(bounds.at(range)) + QStringLiteral("&inclusive_end=false");
            page.setQuery(query);
            QNetworkRequest request(page);
            request.setRawHeader("Authorization", "Basic " + QByteArrayLiteral("bench:pw").toBase64());
            QNetworkReply *reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, range, after] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray body = reply->readAll();
                reply->deleteLater();
                const qsizetype rows = body.count("{\"id\":\"");
                const qsizetype at = body.lastIndexOf("{\"id\":\"");
                const QString last = at < 0 ? QString() : QString::fromUtf8(body.mid(at + 7, body.indexOf('"', at + 7) - at - 7));
                if (status == 200 && rows >= 200 && !last.isEmpty() && last != after) {
                    ask(range, last);
                } else if (--reading == 0) {
                    loop.quit();
                }
            });
        };
        QElapsedTimer clock;
        clock.start();
        for (int range = 0; range <= bounds.size(); ++range) {
            ++reading;
            ask(range, range > 0 ? bounds.at(range - 1) : QString());
        }
        loop.exec();
        return double(clock.nsecsElapsed()) / 1e9;
    }
    std::unique_ptr<CouchDatabase> open(const QString &downloads) const
    {
        return std::make_unique<CouchDatabase>(CouchAccount{url, QStringLiteral("bench"), QStringLiteral("pw")}, downloads);
    }
};

void BM_FirstSync(benchmark::State &state)
{
    const int clips = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Account account(clips);
        if (!account.server->problem().isEmpty()) {
            state.SkipWithError(qPrintable(account.server->problem()));
            return;
        }
        Computer a;
        Computer b;
        a.database = account.open(a.downloads.path());
        b.database = account.open(b.downloads.path());
        a.store->wait(a.store->replaceLibrary(libraryWithImages(a.folder.path(), clips)));
        a.store->flush();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        MainThreadWatch uploadWatch;
        const CloudSyncReport up = a.pass();
        const double uploadS = double(clock.nsecsElapsed()) / 1e9;
        const double uploadBlock = uploadWatch.longestMs();
        const double uploadBusy = uploadWatch.longestBusyMs();
        clock.restart();
        MainThreadWatch downloadWatch;
        const CloudSyncReport down = b.pass();
        const double downloadS = double(clock.nsecsElapsed()) / 1e9;
        state.counters["upload_s"] = uploadS;
        state.counters["download_s"] = downloadS;
        state.counters["uploaded"] = double(up.uploaded);
        state.counters["downloaded"] = double(down.downloaded);
        state.counters["issues"] = double(up.issues.size() + down.issues.size());
        state.counters["upload_longest_main_block_ms"] = uploadBlock;
        state.counters["upload_longest_main_busy_ms"] = uploadBusy;
        state.counters["download_longest_main_block_ms"] = downloadWatch.longestMs();
        state.counters["download_longest_main_busy_ms"] = downloadWatch.longestBusyMs();

        state.counters["peak_rss_mb"] = peakResidentMB();
    }
}

void BM_PassWithOneChange(benchmark::State &state)
{
    const int clips = int(state.range(0));
    Account account(clips + 1);
    if (!account.server->problem().isEmpty()) {
        state.SkipWithError(qPrintable(account.server->problem()));
        return;
    }
    Computer a;
    a.database = account.open(a.downloads.path());
    a.store->wait(a.store->replaceLibrary(libraryWithImages(a.folder.path(), clips)));
    a.pass();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QUuid id = a.store->clips().at(round % clips).id;
        a.store->wait(a.store->update(id, [round](Clip &c) { c.text += QStringLiteral(" edit %1").arg(round); }));
        ++round;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        MainThreadWatch watch;
        const CloudSyncReport report = a.pass();
        state.counters["pass_s"] = double(clock.nsecsElapsed()) / 1e9;
        state.counters["metadata_s"] = a.metadataSeconds;
        state.counters["raw_metadata_s"] = account.rawMetadataSeconds();
        state.counters["longest_main_block_ms"] = watch.longestMs();
        state.counters["longest_main_busy_ms"] = watch.longestBusyMs();
        state.counters["uploaded"] = double(report.uploaded);
    }
}

// Clips that arrive from another computer into a library of `clips`, newest first: 2,000
// replacements spread through the library, every second one copied again there (so created
// last: it moves to the top), and 2,000 new clips created among the stored ones. Reported: the
// longest time one step of the merge kept the main thread, and the merge's wall time.
void BM_IncomingSteps(benchmark::State &state)
{
    const int clips = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        ClipStore store(folder.path());
        LibrarySnapshot library = bench::generateTextLibrary(clips);
        QList<Clip> all(library.clips.begin(), library.clips.end());
        std::reverse(all.begin(), all.end());
        library.clips = all;
        store.wait(store.replaceLibrary(library));
        store.flush();
        const Date latest = all.constFirst().createdAt;
        QList<Clip> arriving;
        for (int k = 0; k < 2000; ++k) {
            Clip c = all.at(qsizetype(k) * all.size() / 2000);
            c.modifiedAt = latest.addingSeconds(1000 + k);
            if (k % 2 == 0)
                c.createdAt = c.modifiedAt;
            c.text += QStringLiteral(" edited elsewhere");
            arriving.append(c);
            Clip added = Clip::create(ClipKind::text, QString(), QStringLiteral("new %1").arg(k),
                                      QStringLiteral("Firefox"), QStringLiteral("firefox-esr"));
            added.createdAt = all.at((qsizetype(k) * 7919) % all.size()).createdAt.addingSeconds(1);
            added.modifiedAt = added.createdAt;
            added.lastUsedAt = added.createdAt;
            arriving.append(added);
        }
        LibrarySnapshot incoming;
        incoming.clips = arriving;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        MainThreadWatch watch;
        IncomingChanges changes(store);
        finish(changes.apply(std::move(incoming), [] { return true; }));
        state.counters["merge_s"] = double(clock.nsecsElapsed()) / 1e9;
        state.counters["longest_main_block_ms"] = watch.longestMs();
        state.counters["longest_main_busy_ms"] = watch.longestBusyMs();
        state.counters["top_is_moved"] = store.clips().constFirst().text.endsWith(u" edited elsewhere") ? 1 : 0;
    }
}

// The floor of the figures above on this machine: the same watch over an event loop that does
// nothing for five seconds.
void BM_IdleMainThread(benchmark::State &state)
{
    for (auto _ : state) {
        MainThreadWatch watch;
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["longest_main_block_ms"] = watch.longestMs();
        state.counters["longest_main_busy_ms"] = watch.longestBusyMs();
    }
}

} // namespace

BENCHMARK(BM_IdleMainThread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FirstSync)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IncomingSteps)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassWithOneChange)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
