#include "TestRegistry.h"

#include "../app/RuntimeRig.h"
#include "ForeignDrop.h"
#include "HelperProcess.h"
#include "SelectionOwnerProcess.h"
#include "SelectionPattern.h"
#include "linux/XdndDropReader.h"
#include "pasteboard/DropPayload.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A drop target as the library window is one: it takes drags of the types drops are imported
// from and hands a drop Qt delivers to the runtime. It counts what Qt told it.
class TargetWindow : public QWidget {
public:
    explicit TargetWindow(AppRuntime &runtime) : m_runtime(runtime)
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Drop target"));
    }
    int drops = 0;
    int leaves = 0;
    int enters = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        ++enters;
        if (DropPayload::accepts(*event->mimeData()))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (DropPayload::accepts(*event->mimeData()))
            event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { ++leaves; }
    void dropEvent(QDropEvent *event) override
    {
        ++drops;
        if (m_runtime.transfer().dropped(*event->mimeData()))
            event->acceptProposedAction();
    }

private:
    AppRuntime &m_runtime;
};

// The drag source's report of the target's XdndFinished message: "finished <accepted>
// <action>", empty when none came within the bound.
QByteArray finishedReport(HelperProcess &source)
{
    QByteArray output;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        output += source.process().readAllStandardOutput();
        const qsizetype at = output.indexOf("finished ");
        const qsizetype end = at >= 0 ? output.indexOf('\n', at) : -1;
        if (end > at)
            return output.mid(at, end - at);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {};
}

} // namespace

// Real drags from another X11 client onto a window of ours: the drop's data is read within
// the limits of its type on a worker, so a huge payload is refused without being read whole
// and the event loop keeps turning; Qt itself never delivers the foreign drop.
class TestDesktopForeignDrops : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void dropFromAnotherClient_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("error");
        QTest::newRow("short text") << QStringLiteral("text/plain") << qint64(300) << true << QString();
        // A Qt drag source puts the whole data in one property (a larger one breaks its own
        // connection to the X server), so this is about the most it can offer.
        QTest::newRow("12 MB of text")
            << QStringLiteral("text/plain") << qint64(12'000'000) << false
            << QStringLiteral("Couldn’t read the dropped text. ") +
                   FileError(FileError::Code::fileReadTooLarge).description();
    }

    void dropFromAnotherClient()
    {
        QFETCH(QString, type);
        QFETCH(qint64, size);
        QFETCH(bool, imported);
        QFETCH(QString, error);

        RuntimeRig rig;
        platform::XdndDropReader reader(ForeignDrop::formats(), [&rig](const platform::XdndDropReader::Drop &drop) {
            return ForeignDrop::import(*rig.runtime, drop);
        });
        qApp->installNativeEventFilter(&reader);
        QSignalSpy handled(&reader, &platform::XdndDropReader::dropHandled);

        TargetWindow window(*rig.runtime);
        window.setGeometry(300, 200, 320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint target = window.mapToGlobal(window.rect().center());

        const qint64 peakBefore = peakResidentBytes();
        HelperProcess source;
        // The source starts its drag once it is up; it takes about a second to reach us.
        QVERIFY(source.start(QStringLiteral(ONDREL_DRAG_SOURCE),
                             {QString::number(target.x()), QString::number(target.y()), type, QString::number(size)}));
        EventLoopGaps gaps;
        QVERIFY(handled.size() == 1 || handled.wait(30000));
        const qint64 longestGap = gaps.longestMs();
        const qint64 growth = peakResidentBytes() - peakBefore;
        qInfo("longest event-loop gap %lld ms, peak memory growth %lld KiB", longestGap, growth / 1024);

        QCOMPARE(handled.constFirst().constFirst().toBool(), imported);
        // The source hears that the drop is over, taken as a copy only when it was imported.
        QCOMPARE(finishedReport(source), imported ? QByteArray("finished 1 copy") : QByteArray("finished 0 none"));
        // Qt saw the drag come and go, and never delivered the drop (which reads it whole).
        QVERIFY(window.enters >= 1);
        QVERIFY(window.leaves >= 1);
        QCOMPARE(window.drops, 0);

        if (imported) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.clipTexts(), QStringList{QString::fromLatin1(selectionPattern(0, size))},
                                      10000);
        } else {
            QCOMPARE(rig.store->error(), error);
            QVERIFY(rig.store->clips().isEmpty());
            // Read whole, the payload alone would have grown the peak by 12 MB, and stopped the
            // event loop while it came; the bounds are generous for a loaded machine.
            QVERIFY2(growth < peakGrowthBound(6 * 1024 * 1024), qPrintable(QString::number(growth)));
            QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        }
        qApp->removeNativeEventFilter(&reader);
    }

    // 120 MB of text from a drag source that sends it incrementally, with its size announced
    // or not: refused with the message for oversized text, at most a piece past the limit
    // read, without stopping the event loop or growing the peak memory by the payload.
    void hugeIncrementalDropIsRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("size announced") << "serve";
        QTest::newRow("size not announced") << "incr-unsized";
    }

    void hugeIncrementalDropIsRefused()
    {
        QFETCH(QString, mode);
        RuntimeRig rig;
        platform::XdndDropReader reader(ForeignDrop::formats(), [&rig](const platform::XdndDropReader::Drop &drop) {
            return ForeignDrop::import(*rig.runtime, drop);
        });
        qApp->installNativeEventFilter(&reader);
        QSignalSpy handled(&reader, &platform::XdndDropReader::dropHandled);
        TargetWindow window(*rig.runtime);
        window.setGeometry(300, 200, 320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint target = window.mapToGlobal(window.rect().center());

        const qint64 peakBefore = peakResidentBytes();
        HelperProcess source;
        QVERIFY(source.start(QStringLiteral(ONDREL_SELECTION_OWNER),
                             {mode, QStringLiteral("UTF8_STRING"), QString::number(120'000'000), QStringLiteral("drop"),
                              QString::number(window.winId()), QString::number(target.x()),
                              QString::number(target.y())}));
        EventLoopGaps gaps;
        QVERIFY(handled.size() == 1 || handled.wait(30000));
        const qint64 longestGap = gaps.longestMs();
        const qint64 growth = peakResidentBytes() - peakBefore;
        qInfo("longest event-loop gap %lld ms, peak memory growth %lld KiB", longestGap, growth / 1024);

        QCOMPARE(handled.constFirst().constFirst().toBool(), false);
        QCOMPARE(finishedReport(source), QByteArray("finished 0 none"));
        QCOMPARE(rig.store->error(), QStringLiteral("Couldn’t read the dropped text. ") +
                                         FileError(FileError::Code::fileReadTooLarge).description());
        QVERIFY(rig.store->clips().isEmpty());
        QCOMPARE(window.drops, 0);
        QVERIFY2(growth < peakGrowthBound(10 * 1024 * 1024), qPrintable(QString::number(growth)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        qApp->removeNativeEventFilter(&reader);
    }
};

ONDREL_TEST(TestDesktopForeignDrops)
#include "TestDesktopForeignDrops.moc"
