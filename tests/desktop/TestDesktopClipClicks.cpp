#include "TestRegistry.h"

#include "TempLibrary.h"
#include "XTestPointer.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "store/ClipStore.h"

#include <QSignalSpy>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace ondrel;

// Clicks on clip cards and list rows from the X server, as a hand makes them: one click
// selects, a double click asks for the clip's preview.
class TestDesktopClipClicks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void doubleClickAsksForThePreview_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("card") << false;
        QTest::newRow("list row") << true;
    }

    void doubleClickAsksForThePreview()
    {
        QFETCH(bool, list);
        test::TempLibrary dir;
        ClipStore store(dir.file(QStringLiteral("library")));
        const QString text = QStringLiteral("Looked at twice");
        const QUuid id = *store.insert(Clip::create(ClipKind::text, Clip::derivedTitle(text), text,
                                                    QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                                       false)
                              .id;
        ClipPresentation presentation{store};
        std::unique_ptr<ClipItemFactory> factory;
        if (list)
            factory = std::make_unique<ClipRowFactory>(presentation);
        else
            factory = std::make_unique<ClipCardFactory>(presentation);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Ondrel clicks"));
        auto *layout = new QVBoxLayout(&window);
        auto *area = new LazyClipArea(factory.get(), &window);
        area->setMode(list ? ClipAreaMode::list : ClipAreaMode::grid);
        layout->addWidget(area);
        area->setSections({ClipSection{QString(), {id}}});
        window.resize(640, 400);
        window.move(80, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        // The window manager places and focuses the window after it is exposed: the clicks go
        // where the card is once that has settled.
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(area->itemWidget(id) && area->itemWidget(id)->isVisible(), 10000);
        QWidget *item = area->itemWidget(id);
        QSignalSpy clicked(area, &LazyClipArea::clicked);
        QSignalSpy doubled(area, &LazyClipArea::doubleClicked);

        test::XTestPointer pointer;
        QVERIFY(pointer.isConnected());
        // Inside the clip's text, away from its buttons.
        pointer.moveTo(item->mapToGlobal(QPoint(item->width() / 3, item->height() / 3)));
        QTest::qWait(100);
        // A first click lets the window manager hand the window the focus (a busy window manager
        // holds clicks on a window it has not focused yet); only the pair after it is measured.
        pointer.button(true);
        pointer.button(false);
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10000);
        QVERIFY(QGuiApplication::styleHints()->mouseDoubleClickInterval() >= 200);
        // Both clicks well within the double-click interval, timed as a hand makes them. Presses
        // sent back to back with no time between them are sometimes kept from the window by
        // the window manager's click-to-focus grab (neither the second press nor its release
        // arrives); a pair lost that way is tried again, while a double click that arrives and
        // is not reported fails every pair.
        bool seen = false;
        for (int attempt = 0; attempt < 4 && !seen; ++attempt) {
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
            clicked.clear();
            doubled.clear();
            for (int i = 0; i < 2; ++i) {
                if (i)
                    QTest::qWait(80);
                pointer.button(true);
                QTest::qWait(30);
                pointer.button(false);
            }
            QTest::qWaitFor([&] { return !doubled.isEmpty() || clicked.size() > 1; }, 5000);
            // Let any stray click of the pair arrive.
            QTest::qWait(300);
            seen = !doubled.isEmpty();
            if (!seen)
                qWarning("pair %d: %d clicks, no double click", attempt + 1, int(clicked.size()));
        }
        QVERIFY(seen);
        QCOMPARE(doubled.first().at(0).value<QUuid>(), id);
        // The first click selected the clip; the second is the double click's, not a click.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(doubled.size(), 1);
    }
};

ONDREL_TEST(TestDesktopClipClicks)
#include "TestDesktopClipClicks.moc"
