#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "XTestPointer.h"
#include "clips/ClipDragSource.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipCardWidget.h"
#include "store/ClipStore.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) for a flag another thread sets.
bool waitFor(const std::atomic<bool> &flag, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

// Clips dragged out of a clip card, through the real drag loop and the X server's
// drag-and-drop protocol.
class TestDesktopDragOut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void textClipLandsInAnotherApplicationsField()
    {
        test::TempLibrary dir;
        ClipStore store(dir.file(QStringLiteral("library")));
        const QString text = QStringLiteral("Dragged from a card into another app");
        const QUuid id = *store.insert(Clip::create(ClipKind::text, Clip::derivedTitle(text), text,
                                                    QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                                       false)
                              .id;

        // The other application, to the right.
        HelperProcess target;
        QByteArray said;
        target.process().setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(target.start(QStringLiteral(ONDREL_DROP_TARGET), {QStringLiteral("900"), QStringLiteral("200")}, false));
        std::atomic<bool> over = false;
        const auto listen = [&] {
            said += target.process().readAllStandardOutput();
            if (said.contains("over"))
                over = true;
            return said;
        };
        // Read while the drag's own loop runs too.
        QObject::connect(&target.process(), &QProcess::readyReadStandardOutput, &target.process(), listen);
        QTRY_VERIFY_WITH_TIMEOUT(listen().contains("ready "), 15000);
        const QList<QByteArray> place = said.mid(said.indexOf("ready ") + 6).split('\n').first().split(' ');
        QCOMPARE(place.size(), 4);
        const QRect field(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());

        // Ondrel's side, to the left: one card whose body starts the real drag.
        ClipDragSource source(store);
        std::atomic<bool> started = false;
        connect(&source, &ClipDragSource::dragStarted, this, [&] { started = true; });
        ClipPresentation presentation{store};
        presentation.dragRequested = [&](QWidget *from, const QUuid &which) {
            if (const Clip *clip = store.clip(which))
                source.start(from, {*clip}, which);
        };
        ClipCardFactory factory(presentation);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Ondrel drag source"));
        auto *layout = new QVBoxLayout(&window);
        auto *area = new LazyClipArea(&factory, &window);
        layout->addWidget(area);
        area->setSections({ClipSection{QString(), {id}}});
        window.resize(420, 320);
        window.move(60, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(area->itemWidget(id) && area->itemWidget(id)->isVisible(), 10000);
        auto *card = qobject_cast<ClipCardWidget *>(area->itemWidget(id));
        QVERIFY(card);
        // Inside the card's content, away from its buttons.
        const QPoint from = card->mapToGlobal(QPoint(card->width() / 2, 40));
        QVERIFY2(!window.frameGeometry().adjusted(-10, -10, 10, 10).intersects(field),
                 "the two windows must not overlap");
        const QPoint to = field.center();

        // QDrag::exec keeps this thread in its own loop until the drop: the hand moves from
        // another thread, and this thread's loop keeps reading what the target says.
        std::atomic<bool> finished = false;
        QString failure;
        std::thread hand([&] {
            test::XTestPointer pointer;
            if (!pointer.isConnected()) {
                failure = QStringLiteral("no X connection for the pointer");
                finished = true;
                return;
            }
            pointer.moveTo(from);
            std::this_thread::sleep_for(100ms);
            pointer.button(true);
            for (int step = 1; step <= 8 && !started; ++step) {
                std::this_thread::sleep_for(40ms);
                pointer.moveTo(from + QPoint(2 * step, 0));
            }
            if (!waitFor(started, 10s))
                failure = QStringLiteral("the drag did not start");
            // On to the field in small steps, then wiggle until the target takes the drag.
            const int steps = 30;
            for (int step = 1; step <= steps && failure.isEmpty(); ++step) {
                std::this_thread::sleep_for(20ms);
                pointer.moveTo(from + (to - from) * step / steps);
            }
            for (int wiggle = 0; failure.isEmpty() && !over && wiggle < 200; ++wiggle) {
                std::this_thread::sleep_for(50ms);
                pointer.moveTo(to + QPoint(wiggle % 2, 0));
            }
            if (failure.isEmpty() && !over)
                failure = QStringLiteral("the target never took the drag");
            pointer.button(false);
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 40000);
        hand.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure + QStringLiteral("; the target said: ") + QString::fromUtf8(said)));
        QVERIFY(started.load());
        QTRY_VERIFY2_WITH_TIMEOUT(listen().contains("text " + text.toUtf8()),
                                  qPrintable(QString::fromUtf8(said + target.process().readAllStandardError())), 20000);
        QVERIFY(store.error().isEmpty());
        target.stop();
    }

    // A drag is a child of the view it started from. When the drag's own loop deletes that view
    // (a card recycled, a window closed), the drag goes with it, and the default starter must
    // leave it alone once the loop returns.
    void viewDeletedDuringTheDrag()
    {
        test::TempLibrary dir;
        ClipStore store(dir.file(QStringLiteral("library")));
        ClipDragSource source(store);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Ondrel drag source"));
        window.resize(300, 200);
        auto *card = new QWidget(&window);
        card->setGeometry(10, 10, 100, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        const QPointer<QWidget> cardAlive(card);
        bool deletedDuringTheDrag = false;
        // Runs inside the drag's loop; Escape then ends the drag.
        QTimer::singleShot(100, &window, [&] {
            delete card;
            deletedDuringTheDrag = true;
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        const Clip clip = Clip::create(ClipKind::text, QStringLiteral("Dragged away"), QStringLiteral("dragged away"),
                                       QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        QVERIFY(source.start(card, {clip}, clip.id));
        QVERIFY(deletedDuringTheDrag);
        QVERIFY(!cardAlive);
    }
};

ONDREL_TEST(TestDesktopDragOut)
#include "TestDesktopDragOut.moc"
