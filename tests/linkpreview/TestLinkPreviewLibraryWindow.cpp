#include "LinkPreviewRig.h"
#include "RuntimeRig.h"
#include "Screenshots.h"
#include "TestRegistry.h"

#include "clips/cards/MediaPreviewFactory.h"
#include "library/LibraryWindow.h"
#include "linkpreview/RichLinkPreview.h"
#include "previews/PreviewService.h"
#include "ui/Appearance.h"
#include "util/Uuid.h"

#include <QAbstractButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// The library window on the X server, its link cards previewing through a service that reaches
// only the test's own server: the card's load button brings the site's picture into its tile.
class TestLinkPreviewLibraryWindow : public QObject {
    Q_OBJECT
private slots:
    void cardShowsTheSitesPicture_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }
    void cardShowsTheSitesPicture()
    {
        QFETCH(QString, scheme);
        RuntimeRig rig;
        rig.runtime->sheets().setShowingOnboarding(false);
        LinkPreviewRig links;
        const QColor orange(0xF0, 0x80, 0x10);
        links.site.setHandler([&](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/sunset.png")
                return png(picture(300, 200, orange));
            return html("<html><head><title>Sunset harbour</title><meta property=og:image content=/sunset.png></head></html>");
        });
        PreviewService previews(*rig.store);
        MediaPreviewFactory cards(previews, &links.service);
        AppDeps deps = rig.runtime->deps();
        deps.cardPreviews = &cards;
        Clip link = Clip::create(ClipKind::link, QStringLiteral("Harbour"), links.address(), QStringLiteral("Browser"),
                                 QStringLiteral("org.example.Browser"));
        link.title = QStringLiteral("Harbour");
        const QUuid id = *rig.store->insert(link, false).id;

        LibraryWindow window(deps);
        ui::Appearance::apply(&window, scheme);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The grid's card (the board, hidden, has its own).
        const QString name = QStringLiteral("link-preview-") + uuidText(id);
        auto shownBlock = [&]() -> RichLinkPreview * {
            for (RichLinkPreview *candidate : window.findChildren<RichLinkPreview *>(name))
                if (candidate->isVisible())
                    return candidate;
            return nullptr;
        };
        RichLinkPreview *block = nullptr;
        QTRY_VERIFY((block = shownBlock()));
        QCOMPARE(links.site.requests().size(), 0);
        QAbstractButton *load = nullptr;
        for (QAbstractButton *button : block->findChildren<QAbstractButton *>())
            if (button->text() == QLatin1String("Load website preview") && button->isVisible())
                load = button;
        QVERIFY(load);
        QTest::mouseClick(load, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(block->showsTile(), 20'000);
        QCOMPARE(block->titleLine(), QStringLiteral("Sunset harbour"));
        QWidget *tile = block->findChild<QWidget *>(QStringLiteral("link-preview-picture"));
        QVERIFY(tile);
        QTest::qWait(100);
        const QImage shot = window.grab().toImage();
        const QPoint centre = tile->mapTo(&window, tile->rect().center()) * shot.devicePixelRatio();
        const QColor seen = shot.pixelColor(centre);
        QVERIFY2(std::abs(seen.red() - orange.red()) < 12 && std::abs(seen.green() - orange.green()) < 12
                     && std::abs(seen.blue() - orange.blue()) < 12,
                 qPrintable(seen.name()));
        QVERIFY(shot.save(screenshotFolder() + QStringLiteral("/link-preview-card-%1.png").arg(scheme.toLower())));
    }
};

ONDREL_TEST(TestLinkPreviewLibraryWindow)
#include "TestLinkPreviewLibraryWindow.moc"
