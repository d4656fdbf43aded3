#include "LinkPreviewRig.h"
#include "Screenshots.h"
#include "TempLibrary.h"
#include "TestRegistry.h"
#include "WindowInput.h"

#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipPresentation.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "linkpreview/RichLinkPreview.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "util/Uuid.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kLoad = QStringLiteral("Load website preview");
const QString kRetry = QStringLiteral("Retry preview");
const QString kRemove = QStringLiteral("Remove preview");
const QString kCancel = QStringLiteral("Cancel");
const QString kLoading = QStringLiteral("Loading preview…");

Clip linkClip(const QString &text, const QString &title = QString())
{
    Clip clip = Clip::create(ClipKind::link, title, text, QStringLiteral("Browser"), QStringLiteral("org.example.Browser"));
    clip.title = title;
    return clip;
}

QAbstractButton *button(QWidget &root, const QString &text)
{
    for (QAbstractButton *b : root.findChildren<QAbstractButton *>()) {
        if (b->text() == text && b->isVisibleTo(&root))
            return b;
    }
    return nullptr;
}

// The site of the block tests: "/page" with a picture, "/plain" without, "/broken" a 500,
// "/held" never answered.
void serveSite(LoopbackHttpServer &site)
{
    site.setHandler([](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
        const QByteArray path = request.path();
        if (path == "/page")
            return html("<title>Harbour lights</title><meta property=og:image content=/banner.png>");
        if (path == "/plain")
            return html("<title>Plain page</title>");
        if (path == "/banner.png") {
            QImage image(800, 400, QImage::Format_RGB32);
            image.fill(QColor(0x20, 0x60, 0xC0));
            return png(encoded(image, "PNG"));
        }
        if (path == "/held")
            return std::nullopt;
        return LoopbackHttpServer::Response{500, {}, {}};
    });
}

// A grid of cards over a library of its own, whose website previews load through `service`.
struct LinkCardGrid {
    explicit LinkCardGrid(LinkPreviewService &service)
        : factory(previews, &service), cards(ClipPresentation{.store = store, .previews = &factory}), area(&cards)
    {
        area.setMode(ClipAreaMode::grid);
        area.resize(700, 500);
    }
    // Puts the clips in the grid and shows it.
    void show(const QList<QUuid> &ids)
    {
        area.setSections({ClipSection{QString(), ids}});
        area.show();
    }
    // The website preview of the clip's card, once the card is made.
    RichLinkPreview *block(const QUuid &id)
    {
        if (!QTest::qWaitFor([&] { return area.itemWidget(id) != nullptr; }))
            return nullptr;
        return area.itemWidget(id)->findChild<RichLinkPreview *>();
    }

    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};
    MediaPreviewFactory factory;
    ClipCardFactory cards;
    LazyClipArea area;
};

} // namespace

class TestRichLinkPreview : public QObject {
    Q_OBJECT
private slots:
    // Each state of the block, compact and expanded.
    void states_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Previews require a public HTTP or HTTPS address.");
        const QString failed = QStringLiteral("Couldn’t load the preview. Check your connection and retry.");
        for (const bool expanded : {false, true}) {
            const QByteArray form = expanded ? " expanded" : " compact";
            QTest::newRow("refused" + form) << "refused" << expanded << false << "symbol" << "10.0.0.1" << "Router"
                                            << QStringList{} << refused;
            QTest::newRow("ready" + form) << "/page" << expanded << false << "symbol" << "site.example" << "Router"
                                          << QStringList{kLoad} << QString();
            QTest::newRow("loading" + form) << "/held" << expanded << true << "symbol" << "site.example" << "Router"
                                            << QStringList{kLoading, kCancel} << QString();
            QTest::newRow("loaded" + form) << "/page" << expanded << true << (expanded ? "banner" : "tile") << "site.example"
                                           << "Harbour lights" << QStringList{kRemove} << QString();
            QTest::newRow("loaded without picture" + form) << "/plain" << expanded << true << "symbol" << "site.example"
                                                           << "Plain page" << QStringList{kRemove} << QString();
            QTest::newRow("failed" + form) << "/broken" << expanded << true << "symbol" << "site.example" << "Router"
                                           << QStringList{kRetry} << failed;
        }
    }
    void states()
    {
        QFETCH(QString, path);
        QFETCH(bool, expanded);
        QFETCH(bool, press);
        QFETCH(QString, leading);
        QFETCH(QString, domain);
        QFETCH(QString, title);
        QFETCH(QStringList, controls);
        QFETCH(QString, message);
        LinkPreviewRig rig;
        serveSite(rig.site);
        const QString text = path == QLatin1String("refused") ? QStringLiteral("http://10.0.0.1/") : rig.address(path.toUtf8().constData());
        const Clip clip = linkClip(text, QStringLiteral("Router"));
        RichLinkPreview block(rig.service, clip, expanded);
        block.resize(expanded ? 420 : 300, expanded ? 320 : 110);
        block.show();
        QCOMPARE(block.objectName(), QStringLiteral("link-preview-") + uuidText(clip.id));
        QCOMPARE(rig.site.requests().size(), 0);
        if (press) {
            QAbstractButton *load = button(block, kLoad);
            QVERIFY(load);
            load->click();
            QCOMPARE(block.controls(), (QStringList{kLoading, kCancel}));
            if (path != QLatin1String("/held"))
                QTRY_VERIFY_WITH_TIMEOUT(!block.model().loading(), 20'000);
            else
                QTRY_COMPARE(rig.site.held(), 1);
        }
        QCOMPARE(block.showsBanner(), leading == QLatin1String("banner"));
        QCOMPARE(block.showsTile(), leading == QLatin1String("tile"));
        QCOMPARE(block.showsSymbol(), leading == QLatin1String("symbol"));
        QCOMPARE(block.domainLine(), domain);
        QCOMPARE(block.titleLine(), title);
        QCOMPARE(block.controls(), controls);
        QCOMPARE(block.messageLine(), message);
    }

    // Cancel goes back to the load button; remove empties the block; a retry clears the message.
    void buttons()
    {
        LinkPreviewRig rig;
        serveSite(rig.site);
        bool broken = true;
        rig.site.setHandler([&](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Response> {
            if (request.path() == "/held")
                return std::nullopt;
            if (broken)
                return LoopbackHttpServer::Response{503, {}, {}};
            return html("<title>Back again</title>");
        });
        RichLinkPreview held(rig.service, linkClip(rig.address("/held"), QStringLiteral("Held")), false);
        held.show();
        button(held, kLoad)->click();
        QTRY_COMPARE(rig.site.held(), 1);
        button(held, kCancel)->click();
        QCOMPARE(held.controls(), QStringList{kLoad});
        QVERIFY(held.messageLine().isEmpty());

        const Clip clip = linkClip(rig.address("/retry"));
        RichLinkPreview block(rig.service, clip, true);
        block.show();
        button(block, kLoad)->click();
        QTRY_COMPARE(block.controls(), QStringList{kRetry});
        QVERIFY(!block.messageLine().isEmpty());
        broken = false;
        button(block, kRetry)->click();
        QTRY_COMPARE(block.controls(), QStringList{kRemove});
        QVERIFY(block.messageLine().isEmpty());
        QCOMPARE(block.titleLine(), QStringLiteral("Back again"));

        button(block, kRemove)->click();
        QCOMPARE(block.controls(), QStringList{kLoad});
        QVERIFY(block.showsSymbol());
        QCOMPARE(block.titleLine(), QStringLiteral("site.example"));
        RichLinkPreview later(rig.service, clip, true);
        later.show();
        QCOMPARE(later.controls(), QStringList{kLoad});
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("domainLine");
        QTest::addColumn<QString>("titleLine");
        QTest::newRow("not an address, no title") << "just some words" << QString() << "Link" << "Link";
        QTest::newRow("title of spaces is shown") << "https://example.com/a" << "   " << "example.com" << "   ";
        QTest::newRow("private host still shown") << "http://printer.local/queue" << "Printer" << "printer.local" << "Printer";
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, domainLine);
        QFETCH(QString, titleLine);
        LinkPreviewService service;
        RichLinkPreview block(service, linkClip(text, title), false);
        block.show();
        QCOMPARE(block.domainLine(), domainLine);
        QCOMPARE(block.titleLine(), titleLine);
    }

    // On a card, "Load website preview" answers a click as it does in the preview sheet: the
    // preview loads and the card is not selected; a click beside the button selects the card.
    void cardButtonTakesTheClick()
    {
        LinkPreviewRig rig;
        serveSite(rig.site);
        LinkCardGrid grid(rig.service);
        const QUuid id = *grid.store.insert(linkClip(rig.address("/page"), QStringLiteral("Harbour")), false).id;
        QSignalSpy clicked(&grid.area, &LazyClipArea::clicked);
        grid.show({id});
        QVERIFY(QTest::qWaitForWindowExposed(&grid.area));
        RichLinkPreview *block = grid.block(id);
        QVERIFY(block);
        QAbstractButton *load = button(*block, kLoad);
        QVERIFY(load);
        clickAt(load, load->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(block->controls(), QStringList{kRemove}, 20000);
        QVERIFY(block->showsTile());
        QCOMPARE(block->titleLine(), QStringLiteral("Harbour lights"));
        QCOMPARE(clicked.size(), 0);

        clickAt(block, QPoint(block->width() - 4, 4));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).value<QUuid>(), id);
    }

    // A card scrolled out of sight during a load cancels it; back in sight it offers loading again.
    void scrolledAwayCancels()
    {
        LinkPreviewRig rig;
        serveSite(rig.site);
        LinkCardGrid grid(rig.service);
        QList<QUuid> ids;
        for (int i = 0; i < 60; ++i)
            ids << *grid.store.insert(linkClip(rig.address("/held") + QStringLiteral("?n=%1").arg(i), QStringLiteral("Link %1").arg(i)), false).id;
        grid.show(ids);
        QPointer<RichLinkPreview> block = grid.block(ids.first());
        QVERIFY(block);
        QCOMPARE(block->controls(), QStringList{kLoad});
        button(*block, kLoad)->click();
        QTRY_COMPARE(rig.site.held(), 1);
        QVERIFY(block->model().loading());

        grid.area.verticalScrollBar()->setValue(grid.area.verticalScrollBar()->maximum());
        QTRY_VERIFY(!grid.area.itemWidget(ids.first()));
        QTRY_VERIFY(!block || !block->model().loading());
        rig.site.reply(html("<title>Too late</title>"));
        QTest::qWait(100);
        QCOMPARE(rig.service.cache().count(), 0);

        grid.area.verticalScrollBar()->setValue(0);
        auto *again = grid.block(ids.first());
        QVERIFY(again);
        QTRY_COMPARE(again->controls(), QStringList{kLoad});
        QVERIFY(again->messageLine().isEmpty());
    }

    void screenshots()
    {
        LinkPreviewRig rig;
        serveSite(rig.site);
        const Clip harbour = linkClip(rig.address(), QStringLiteral("Harbour"));
        for (const QString scheme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            QWidget window;
            ui::Appearance::apply(&window, scheme);
            window.resize(760, 360);
            auto *compact = new RichLinkPreview(rig.service, harbour, false, &window);
            compact->setGeometry(16, 16, 300, 110);
            auto *ready = new RichLinkPreview(rig.service, linkClip(rig.address("/plain"), QStringLiteral("Plain")), false, &window);
            ready->setGeometry(16, 150, 300, 110);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (QAbstractButton *load = button(*compact, kLoad))
                load->click();
            QTRY_COMPARE_WITH_TIMEOUT(compact->controls(), QStringList{kRemove}, 20'000);
            // A second block of the same clip and text shows the remembered preview at once.
            auto *expanded = new RichLinkPreview(rig.service, harbour, true, &window);
            expanded->setGeometry(340, 16, 400, 330);
            expanded->show();
            QVERIFY(expanded->showsBanner());
            QCOMPARE(rig.site.requests().size(), 2);
            // The banner spans the block's width, above the text.
            QWidget *banner = expanded->findChild<QWidget *>(QStringLiteral("link-preview-banner"));
            QTRY_COMPARE(banner->width(), expanded->width());
            QCOMPARE(banner->height(), 180);
            QVERIFY(window.grab().save(screenshotFolder() + QStringLiteral("/link-preview-%1.png").arg(scheme.toLower())));
        }
    }
};

ONDREL_TEST(TestRichLinkPreview)
#include "TestRichLinkPreview.moc"
