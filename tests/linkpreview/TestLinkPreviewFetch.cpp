#include "../core/FifoReleaser.h"
#include "DrawingFixtures.h"
#include "LinkPreviewRig.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "linkpreview/LinkFetcher.h"
#include "util/Clock.h"

#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kConnection = QStringLiteral("Couldn’t load the preview. Check your connection and retry.");
const QString kRefused = QStringLiteral("Previews require a public HTTP or HTTPS address.");
const QString kRedirected = QStringLiteral("This website redirected to an unsupported address.");
const QString kTimedOut = QStringLiteral("Preview timed out. Try again.");

QColor middle(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A 1 x 1 GIF whose one pixel is red.
QByteArray redGif()
{
    return QByteArray::fromHex("474946383961010001008000" "00ff0000000000" "2c000000000100010000" "0202440100" "3b");
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 && std::abs(a.blue() - b.blue()) <= 24;
}

// A picture file of exactly `bytes` bytes: a small PNG with zeros after its end.
QByteArray paddedPicture(qint64 bytes)
{
    QByteArray data = picture(40, 20, Qt::green);
    data.append(QByteArray(bytes - data.size(), '\0'));
    return data;
}

} // namespace

class TestLinkPreviewFetch : public QObject {
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("og:title first") << QByteArray("<html><head><title>Plain</title><meta property=\"og:title\" content=\"  Open &amp; Graph \"></head>")
                                        << QStringLiteral("Open & Graph");
        QTest::newRow("title tag") << QByteArray("<html><head><TITLE lang=en>\n  Caf&#xe9; &lt;menu&gt;\n</TITLE></head>")
                                   << QStringLiteral("Café <menu>");
        QTest::newRow("only white space: the domain") << QByteArray("<html><head><title>   </title></head>") << QStringLiteral("site.example");
        QTest::newRow("no title: the domain") << QByteArray("<html><body>hi</body></html>") << QStringLiteral("site.example");
        QTest::newRow("301 characters cut to 300") << "<title>" + QByteArray(301, 'a') + "</title>" << QString(300, u'a');
        QTest::newRow("300 grapheme clusters kept whole")
            << "<title>" + QString(QStringLiteral("e\u0301")).repeated(301).toUtf8() + "</title>"
            << QStringLiteral("e\u0301").repeated(300);
    }
    void title()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        LinkPreviewRig rig;
        rig.site.setHandler([page](const LoopbackHttpServer::Request &) { return html(page); });
        QVERIFY(rig.load());
        QVERIFY(rig.model.message().isEmpty());
        QVERIFY(rig.model.preview());
        QCOMPARE(rig.model.preview()->title, title);
        QCOMPARE(rig.model.preview()->originalDomain, QStringLiteral("site.example"));
        QVERIFY(rig.model.preview()->image.isNull());
        // The checked address was asked, under the name the link gave.
        QCOMPARE(rig.site.requests().size(), 1);
        QCOMPARE(rig.site.requests()[0].header("Host"), QByteArray("site.example:") + QByteArray::number(rig.site.port()));
        QCOMPARE(rig.site.requests()[0].target, QByteArray("/page"));
    }

    void pictureSources_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QStringList>("fetched");
        QTest::newRow("og:image over the icon")
            << QByteArray("<meta property=\"og:image\" content=\"/red.png\"><link rel=\"icon\" href=\"/blue.png\">") << QSize(100, 50)
            << QColor(Qt::red) << QStringList{"/red.png"};
        QTest::newRow("twitter:image") << QByteArray("<meta name=\"twitter:image\" content=\"red.png\">") << QSize(100, 50)
                                       << QColor(Qt::red) << QStringList{"/red.png"};
        QTest::newRow("the icon alone") << QByteArray("<link rel=\"shortcut icon\" href=\"/blue.png\">") << QSize(32, 32)
                                        << QColor(Qt::blue) << QStringList{"/blue.png"};
        QTest::newRow("the largest icon")
            << QByteArray("<link rel=icon sizes=16x16 href=/blue.png><link rel=icon sizes=\"64x64\" href=/green.png><link rel=icon href=/blue.png>")
            << QSize(64, 64) << QColor(Qt::green) << QStringList{"/green.png"};
        QTest::newRow("2000 x 1000 comes out 640 x 320") << QByteArray("<meta property=og:image content=/wide.png>") << QSize(640, 320)
                                                        << QColor(Qt::yellow) << QStringList{"/wide.png"};
        QTest::newRow("exactly 8 MiB is decoded") << QByteArray("<meta property=og:image content=/exact.png>") << QSize(40, 20)
                                                  << QColor(Qt::green) << QStringList{"/exact.png"};
        QTest::newRow("one byte over 8 MiB: none") << QByteArray("<meta property=og:image content=/huge.png>") << QSize()
                                                   << QColor() << QStringList{"/huge.png"};
        QTest::newRow("undecodable: none") << QByteArray("<meta property=og:image content=/broken.png>") << QSize() << QColor()
                                           << QStringList{"/broken.png"};
        QTest::newRow("a data address is no picture") << QByteArray("<meta property=og:image content=\"data:image/png;base64,AAAA\">")
                                                      << QSize() << QColor() << QStringList{};
    }
    void pictureSources()
    {
        QFETCH(QByteArray, head);
        QFETCH(QSize, size);
        QFETCH(QColor, color);
        QFETCH(QStringList, fetched);
        LinkPreviewRig rig;
        const QHash<QByteArray, QByteArray> files{
            {"/red.png", ::ondrel::test::picture(100, 50, Qt::red)},   {"/blue.png", ::ondrel::test::picture(32, 32, Qt::blue)},
            {"/green.png", ::ondrel::test::picture(64, 64, Qt::green)}, {"/wide.png", ::ondrel::test::picture(2000, 1000, Qt::yellow)},
            {"/exact.png", paddedPicture(8'388'608)},                   {"/huge.png", paddedPicture(8'388'609)},
            {"/broken.png", QByteArray("\x89PNG\r\n\x1a\nnot really")},
        };
        rig.site.setHandler([&](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
            if (request.path() == "/page")
                return html("<html><head><title>Pictures</title>" + head + "</head></html>");
            if (files.contains(request.path()))
                return png(files.value(request.path()));
            return LoopbackHttpServer::Response{404, {}, {}};
        });
        QVERIFY(rig.load());
        QVERIFY(rig.model.preview());
        const FetchedLinkPreview &preview = *rig.model.preview();
        QStringList asked;
        for (const auto &request : rig.site.requests().mid(1))
            asked << QString::fromUtf8(request.path());
        QCOMPARE(asked, fetched);
        QCOMPARE(preview.image.isNull(), !size.isValid());
        if (size.isValid()) {
            QCOMPARE(preview.image.size(), size);
            QCOMPARE(middle(preview.image).rgb(), color.rgb());
            QCOMPARE(preview.imageCost, qint64(preview.image.bytesPerLine()) * preview.image.height());
        } else {
            QCOMPARE(preview.imageCost, 0);
        }
    }

    // A picture or icon is decoded only as PNG, JPEG, GIF, WebP or ICO, by its bytes and whatever
    // the server calls it: a drawing among them would read the user's files.
    void pictureFormats_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QColor>("color");
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QByteArray image = "<meta property=og:image content=/p>";
        const QByteArray icon = "<link rel=icon href=/p>";
        QTest::newRow("PNG") << image << encoded(red, "PNG") << QByteArray("image/png") << false << QColor(Qt::red);
        QTest::newRow("JPEG") << image << encoded(red, "JPEG") << QByteArray("image/jpeg") << false << QColor(Qt::red);
        QTest::newRow("GIF") << image << redGif() << QByteArray("image/gif") << false << QColor(Qt::red);
        QTest::newRow("WebP") << image << encoded(red, "WEBP") << QByteArray("image/webp") << false << QColor(Qt::red);
        QTest::newRow("ICO icon") << icon << encoded(red, "ICO") << QByteArray("image/x-icon") << false << QColor(Qt::red);
        QTest::newRow("BMP: none") << image << encoded(red, "BMP") << QByteArray("image/bmp") << false << QColor();
        QTest::newRow("TIFF: none") << image << encoded(red, "TIFF") << QByteArray("image/tiff") << false << QColor();
        QTest::newRow("a drawing naming a local picture") << image << QByteArray("%DRAWING%") << QByteArray("image/svg+xml") << false
                                                          << QColor();
        QTest::newRow("the drawing sent as PNG") << image << QByteArray("%DRAWING%") << QByteArray("image/png") << false << QColor();
        QTest::newRow("the drawing as the icon") << icon << QByteArray("%DRAWING%") << QByteArray("image/svg+xml") << false << QColor();
        QTest::newRow("the drawing compressed") << image << QByteArray("%DRAWING%") << QByteArray("image/svg+xml") << true
                                                << QColor();
    }
    void pictureFormats()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QFETCH(bool, compressed);
        QFETCH(QColor, color);
        // A local picture of another colour, which must never show.
        TempLibrary folder;
        const QString local = folder.file(QStringLiteral("local.png"));
        QImage blue(100, 100, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(local, "PNG"));
        if (bytes == "%DRAWING%")
            bytes = drawingOf(local);
        if (compressed)
            bytes = gzipStored(bytes);
        LinkPreviewRig rig;
        rig.site.setHandler([&](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
            if (request.path() == "/page")
                return html("<html><head><title>Pictures</title>" + head + "</head></html>");
            return LoopbackHttpServer::Response{200, {{"Content-Type", type}}, bytes};
        });
        QVERIFY(rig.load());
        QVERIFY(rig.model.preview());
        const FetchedLinkPreview &preview = *rig.model.preview();
        QCOMPARE(rig.site.requests().size(), 2);
        QCOMPARE(preview.image.isNull(), !color.isValid());
        if (color.isValid())
            QVERIFY2(near(middle(preview.image), color), qPrintable(middle(preview.image).name()));
    }

    // A FIFO named by the page's drawing is never opened: the preview ends, and the service lets
    // go of its workers at once.
    void fifoIsNeverOpened()
    {
        TempLibrary folder;
        const QString fifo = folder.file(QStringLiteral("fifo.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Releases whoever opens the FIFO, so that a failure fails rather than hangs.
        const FifoReleaser releaser(fifo);
        {
            LinkPreviewRig rig;
            rig.site.setHandler([&](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
                if (request.path() == "/page")
                    return html("<title>T</title><meta property=og:image content=/p>");
                return LoopbackHttpServer::Response{200, {{"Content-Type", "image/svg+xml"}}, drawingOf(fifo)};
            });
            QVERIFY(rig.load());
            QVERIFY(rig.model.preview());
            QVERIFY(rig.model.preview()->image.isNull());
        }
        QCOMPARE(releaser.opened(), 0);
    }

    // The icon with the largest declared size is the picture; sizes are counted in 64 bits and
    // within a bound, whatever numbers the page writes.
    void iconSizes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("picture");
        QTest::newRow("sizes that overflow 64 bits")
            << QByteArray("<link rel=icon sizes=16x16 href=/small.png><link rel=icon sizes=4294967296x4294967296 href=/huge.png>")
            << QStringLiteral("/huge.png");
        QTest::newRow("one side of 30 digits")
            << QByteArray("<link rel=icon sizes=16x16 href=/small.png><link rel=icon sizes=999999999999999999999999999999x2 href=/wide.png>")
            << QStringLiteral("/wide.png");
        QTest::newRow("negative sides are no size")
            << QByteArray("<link rel=icon sizes=-64x-64 href=/negative.png><link rel=icon sizes=8x8 href=/small.png>")
            << QStringLiteral("/small.png");
        QTest::newRow("signs and spaces are no size")
            << QByteArray("<link rel=icon sizes=\"+64x+64\" href=/plus.png><link rel=icon sizes=8x8 href=/small.png>")
            << QStringLiteral("/small.png");
        QTest::newRow("several sizes, any white space")
            << QByteArray("<link rel=icon sizes=64x64 href=/one.png><link rel=icon sizes=\"16x16\t128X128\" href=/two.png>")
            << QStringLiteral("/two.png");
        QTest::newRow("any") << QByteArray("<link rel=icon sizes=99999x99999 href=/big.png><link rel=icon sizes=ANY href=/any.svg>")
                             << QStringLiteral("/any.svg");
    }
    void iconSizes()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, picture);
        QCOMPARE(LinkPage::read("<html><head>" + head + "</head></html>").picture, picture);
    }

    // The page's picture names a host the screen does not admit: no picture, no connection.
    void pictureElsewhereIsNotFetched()
    {
        LinkPreviewRig rig;
        LoopbackHttpServer other([](const LoopbackHttpServer::Request &) { return png(picture(10, 10, Qt::red)); });
        rig.screen->resolve(QStringLiteral("other.example"), QHostAddress::LocalHost);
        const QByteArray otherImage = "http://other.example:" + QByteArray::number(other.port()) + "/x.png";
        rig.site.setHandler([&](const LoopbackHttpServer::Request &) {
            return html("<title>T</title><meta property=og:image content=\"" + otherImage + "\"><link rel=icon href=/i.png>");
        });
        QVERIFY(rig.load());
        QVERIFY(rig.model.preview());
        QVERIFY(rig.model.preview()->image.isNull());
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(rig.site.requests().size(), 1);
    }

    // Only the first 2 MiB of a page are read; the preview is made from them.
    void endlessPage()
    {
        LinkPreviewRig rig;
        StreamingServer endless(StreamingServer::Mode::endless);
        rig.screen->resolve(QStringLiteral("endless.example"), QHostAddress::LocalHost);
        rig.screen->admit(QHostAddress::LocalHost, endless.port());
        rig.model.prepare({rig.clip, QStringLiteral("http://endless.example:%1/").arg(endless.port())});
        rig.model.load();
        QVERIFY(rig.waitLoaded());
        QVERIFY2(rig.model.message().isEmpty(), qPrintable(rig.model.message()));
        QVERIFY(rig.model.preview());
        QCOMPARE(rig.model.preview()->title, QStringLiteral("Endless"));
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("same site") << QStringLiteral("/final") << QString() << QStringLiteral("Final");
        QTest::newRow("a server not admitted") << QStringLiteral("http://other.example:OTHER/") << kRedirected << QString();
        QTest::newRow("loopback written in the link") << QStringLiteral("http://127.0.0.1:OTHER/") << kRedirected << QString();
        QTest::newRow("a local name") << QStringLiteral("http://router.lan/") << kRedirected << QString();
        QTest::newRow("another scheme") << QStringLiteral("file:///etc/passwd") << kRedirected << QString();
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(QString, title);
        LinkPreviewRig rig;
        LoopbackHttpServer other([](const LoopbackHttpServer::Request &) { return html("<title>Other</title>"); });
        rig.screen->resolve(QStringLiteral("other.example"), QHostAddress::LocalHost);
        target.replace(QStringLiteral("OTHER"), QString::number(other.port()));
        rig.site.setHandler([&](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/final")
                return html("<title>Final</title>");
            return LoopbackHttpServer::Response{302, {{"Location", target.toUtf8()}}, {}};
        });
        QVERIFY(rig.load());
        QCOMPARE(rig.model.message(), message);
        QCOMPARE(rig.model.preview() ? rig.model.preview()->title : QString(), title);
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(rig.service.cache().count(), title.isEmpty() ? 0 : 1);
    }

    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("resolvesTo");
        QTest::addColumn<QString>("message");
        QTest::newRow("a name resolving to 10.0.0.1") << "intranet.example" << "10.0.0.1" << kRefused;
        QTest::newRow("a name resolving to the metadata service") << "meta.example" << "169.254.169.254" << kRefused;
        QTest::newRow("a name resolving to the test server on another port") << "other.example" << "127.0.0.1" << kRefused;
        QTest::newRow("a name that does not resolve") << "nowhere.example" << QString() << kConnection;
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QString, host);
        QFETCH(QString, resolvesTo);
        QFETCH(QString, message);
        LinkPreviewRig rig;
        LoopbackHttpServer other;
        if (!resolvesTo.isEmpty())
            rig.screen->resolve(host, QHostAddress(resolvesTo));
        rig.model.prepare({rig.clip, QStringLiteral("http://%1:%2/").arg(host).arg(other.port())});
        QVERIFY(rig.model.allowed());
        rig.model.load();
        QVERIFY(rig.waitLoaded());
        QCOMPARE(rig.model.message(), message);
        QVERIFY(!rig.model.preview());
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(rig.site.requests().size(), 0);
    }

    // Nothing the session could remember goes back: not a cookie, not a credential.
    void noCookiesNoCredentials()
    {
        LinkPreviewRig rig;
        rig.site.setHandler([](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/locked")
                return LoopbackHttpServer::Response{401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"};
            return html("<title>Cookies</title>", {{"Set-Cookie", "session=secret; Path=/"}});
        });
        QVERIFY(rig.load());
        rig.model.forget();
        rig.model.load();
        QVERIFY(rig.waitLoaded());
        QCOMPARE(rig.site.requests().size(), 2);
        QVERIFY(rig.site.requests()[1].header("Cookie").isEmpty());

        QVERIFY(rig.load("/locked"));
        QCOMPARE(rig.model.message(), kConnection);
        QCOMPARE(rig.site.requests().size(), 3);
        QVERIFY(rig.site.requests()[2].header("Authorization").isEmpty());
    }

    // With short bounds: a page that drips or stays silent ends at the page bound, a picture
    // that never comes at the deadline.
    void timeouts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("drip") << int(StreamingServer::Mode::drip) << kConnection;
        QTest::newRow("silent") << int(StreamingServer::Mode::silent) << kConnection;
        QTest::newRow("picture never arrives") << -1 << kTimedOut;
    }
    void timeouts()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        LinkPreviewRig rig;
        LinkPreviewTestSeam::setTimings(rig.service, 800, 2500);
        std::optional<StreamingServer> slow;
        QString address;
        if (mode >= 0) {
            slow.emplace(StreamingServer::Mode(mode));
            rig.screen->resolve(QStringLiteral("slow.example"), QHostAddress::LocalHost);
            rig.screen->admit(QHostAddress::LocalHost, slow->port());
            address = QStringLiteral("http://slow.example:%1/").arg(slow->port());
        } else {
            rig.site.setHandler([](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
                if (request.path() == "/page")
                    return html("<title>T</title><meta property=og:image content=/never.png>");
                return std::nullopt;
            });
            address = rig.address();
        }
        QElapsedTimer clock;
        clock.start();
        rig.model.prepare({rig.clip, address});
        rig.model.load();
        QVERIFY(rig.waitLoaded(10'000));
        const qint64 took = clock.elapsed();
        QCOMPARE(rig.model.message(), message);
        QVERIFY(!rig.model.preview());
        if (message == kTimedOut)
            QVERIFY2(took >= 2400, qPrintable(QString::number(took)));
        else
            QVERIFY2(took >= 700 && took < 2500, qPrintable(QString::number(took)));
    }

    // Cancel: back to Ready, and the answer that comes later is dropped.
    void cancelDropsLateResult()
    {
        LinkPreviewRig rig;
        rig.site.setHandler([](const LoopbackHttpServer::Request &) { return std::nullopt; });
        rig.model.prepare(rig.identity());
        rig.model.load();
        QTRY_COMPARE(rig.site.held(), 1);
        QVERIFY(rig.model.loading());
        rig.model.cancel();
        QVERIFY(!rig.model.loading());
        QVERIFY(rig.model.message().isEmpty());
        QVERIFY(rig.model.allowed());
        rig.site.reply(html("<title>Late</title>"));
        QTest::qWait(200);
        QVERIFY(!rig.model.preview());
        QCOMPARE(rig.service.cache().count(), 0);
    }

    // Another clip or text during a load cancels it; its result never shows.
    void prepareAnotherCancels()
    {
        LinkPreviewRig rig;
        rig.site.setHandler([](const LoopbackHttpServer::Request &) { return std::nullopt; });
        rig.model.prepare(rig.identity());
        rig.model.load();
        QTRY_COMPARE(rig.site.held(), 1);
        rig.model.prepare(rig.identity());
        QVERIFY(rig.model.loading());
        rig.model.prepare(rig.identity("/other"));
        QVERIFY(!rig.model.loading());
        rig.site.reply(html("<title>Late</title>"));
        QTest::qWait(200);
        QVERIFY(!rig.model.preview());
    }

    // A remembered preview shows in a second block without a request; forget drops it.
    void cacheAcrossBlocks()
    {
        Clock::Override now(Date(1'000'000));
        LinkPreviewRig rig;
        rig.site.setHandler([](const LoopbackHttpServer::Request &) { return html("<title>Kept</title>"); });
        rig.model.prepare(rig.identity());
        QCOMPARE(rig.site.requests().size(), 0);
        QVERIFY(rig.load());
        QCOMPARE(rig.site.requests().size(), 1);

        now.advance(1799);
        LinkPreviewModel second(rig.service);
        second.prepare(rig.identity());
        QVERIFY(second.preview());
        QCOMPARE(second.preview()->title, QStringLiteral("Kept"));
        QCOMPARE(rig.site.requests().size(), 1);

        LinkPreviewModel otherText(rig.service);
        otherText.prepare({rig.clip, rig.address() + QLatin1Char(' ')});
        QVERIFY(!otherText.preview());

        rig.model.forget();
        QVERIFY(!rig.model.preview());
        QVERIFY(rig.model.allowed());
        LinkPreviewModel third(rig.service);
        third.prepare(rig.identity());
        QVERIFY(!third.preview());
        // The block that still shows it keeps it until it is prepared again.
        QVERIFY(second.preview());
    }

    void refusedText()
    {
        LinkPreviewRig rig;
        rig.model.prepare({rig.clip, QStringLiteral("http://192.168.1.1/")});
        QVERIFY(!rig.model.allowed());
        QCOMPARE(rig.model.message(), kRefused);
        rig.model.load();
        QVERIFY(!rig.model.loading());
        QCOMPARE(rig.model.message(), kRefused);
    }

    // A model let go during its fetch does nothing when the answer comes.
    void modelGoneDuringFetch()
    {
        LinkPreviewRig rig;
        rig.site.setHandler([](const LoopbackHttpServer::Request &) { return std::nullopt; });
        auto *model = new LinkPreviewModel(rig.service);
        model->prepare(rig.identity());
        model->load();
        QTRY_COMPARE(rig.site.held(), 1);
        delete model;
        rig.site.reply(html("<title>Late</title>"));
        QTest::qWait(200);
        QCOMPARE(rig.service.cache().count(), 0);
    }

    void thumbnailOrientation()
    {
        // A JPEG whose orientation tag turns it: 200 x 100 stored, shown 100 x 200.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray jpeg = encoded(image, "JPEG");
        // The EXIF segment with orientation 6 (turn right), inserted after SOI.
        const QByteArray exif = QByteArray::fromHex("FFE10022457869660000" "4D4D002A00000008" "0001" "011200030000000100060000" "00000000");
        jpeg.insert(2, exif);
        const auto thumb = LinkFetcher::thumbnail(jpeg, LinkFetcher::Limits{});
        QVERIFY(thumb);
        QCOMPARE(thumb->first.size(), QSize(100, 200));
    }
};

ONDREL_TEST(TestLinkPreviewFetch)
#include "TestLinkPreviewFetch.moc"
