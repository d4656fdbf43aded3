#include "TestRegistry.h"

#include "DevicePointer.h"
#include "HelperProcess.h"
#include "linux/X11PointerMonitor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace ondrel::platform;

namespace {

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
}

} // namespace

// The desktop-wide pointer on the X server (moved through XTest, as a device moves it): moves
// with their positions, many moves read in one go asked about once, and presses outside our own
// windows with their button.
class TestX11PointerMonitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
    }

    void moves()
    {
        X11PointerMonitor monitor;
        QVERIFY(monitor.isAvailable());
        QSignalSpy moved(&monitor, &PointerMonitor::moved);
        QVERIFY(ondrel::test::movePointer({{100, 200}}));
        QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty() && moved.last().first().toPoint() == QPoint(100, 200), 10000);

        // Forty moves that arrive while the event loop is busy cost one question or very few,
        // and the last position is the one reported.
        QList<QPoint> burst;
        for (int i = 1; i <= 40; ++i)
            burst.append(QPoint(300 + i, 400 + i));
        const quint64 before = monitor.positionQueries();
        moved.clear();
        QVERIFY(ondrel::test::movePointer(burst)); // the event loop does not turn meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty() && moved.last().first().toPoint() == QPoint(340, 440), 10000);
        QVERIFY2(monitor.positionQueries() - before <= 3, qPrintable(QString::number(monitor.positionQueries() - before)));
    }

    // Moves not watched wake nothing: no move reported and the server never asked; watched
    // again, they are reported at once.
    void movesOnlyWhileWatched()
    {
        X11PointerMonitor monitor;
        QVERIFY(monitor.isAvailable());
        QSignalSpy moved(&monitor, &PointerMonitor::moved);
        monitor.setWatchingMoves(false);
        const quint64 before = monitor.positionQueries();
        QVERIFY(ondrel::test::movePointer({{150, 250}, {160, 260}, {170, 270}}));
        // A second monitor that watches, to know the moves have reached the clients.
        X11PointerMonitor witness;
        QSignalSpy seen(&witness, &PointerMonitor::moved);
        QVERIFY(ondrel::test::movePointer({{180, 280}}));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().first().toPoint() == QPoint(180, 280), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(moved.size(), 0);
        QCOMPARE(monitor.positionQueries(), before);

        monitor.setWatchingMoves(true);
        QVERIFY(ondrel::test::movePointer({{190, 290}}));
        QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty() && moved.last().first().toPoint() == QPoint(190, 290), 10000);
    }

    void presses_data()
    {
        QTest::addColumn<int>("xButton");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("overOwnWindow");
        QTest::newRow("left") << 1 << int(Qt::LeftButton) << false;
        QTest::newRow("right") << 3 << int(Qt::RightButton) << false;
        QTest::newRow("middle") << 2 << int(Qt::MiddleButton) << false;
        QTest::newRow("left over our own window") << 1 << int(Qt::LeftButton) << true;
    }
    void presses()
    {
        QFETCH(int, xButton);
        QFETCH(int, button);
        QFETCH(bool, overOwnWindow);
        X11PointerMonitor monitor;
        QSignalSpy pressed(&monitor, &PointerMonitor::pressed);
        QSignalSpy moved(&monitor, &PointerMonitor::moved);
        QRasterWindow own;
        own.setFlags(Qt::FramelessWindowHint);
        own.setGeometry(500, 500, 200, 150);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        // Another application's window (a press on the bare desktop would open the window
        // manager's menu).
        HelperProcess other;
        QVERIFY(other.start(QStringLiteral(ONDREL_X11_HELPER), {QStringLiteral("window"), QStringLiteral("pointer"),
                                                                 QStringLiteral("Pointer"), QStringLiteral("Pointer test")}));
        const QByteArray found = runWhileServing(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                                                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--pid"),
                                                  QString::number(other.pid())});
        const QString otherWindow = QString::fromLatin1(found.split('\n').first().trimmed());
        QVERIFY(!otherWindow.isEmpty());
        if (overOwnWindow) {
            const QPoint center = own.frameGeometry().center();
            QCOMPARE(xdotool({QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y())}), 0);
        } else {
            QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), otherWindow, QStringLiteral("50"),
                              QStringLiteral("40")}),
                     0);
        }
        const QPoint at = QCursor::pos();
        QCOMPARE(xdotool({QStringLiteral("click"), QString::number(xButton)}), 0);
        // A move afterwards, 1 px on, shows that the press, which came before it, has been read.
        // The press's position is asked when it is read: here or 1 px on.
        const QPoint next = at + QPoint(1, 0);
        QVERIFY(ondrel::test::movePointer({next}));
        QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty() && moved.last().first().toPoint() == next, 10000);
        if (overOwnWindow) {
            QCOMPARE(pressed.size(), 0);
        } else {
            QCOMPARE(pressed.size(), 1);
            const QPoint reported = pressed.first().at(0).toPoint();
            QVERIFY2(reported == at || reported == next, qPrintable(QStringLiteral("%1,%2").arg(reported.x()).arg(reported.y())));
            QCOMPARE(pressed.first().at(1).value<Qt::MouseButton>(), Qt::MouseButton(button));
        }
    }
};

ONDREL_TEST(TestX11PointerMonitor)
#include "TestX11PointerMonitor.moc"
