#include "TestRegistry.h"

#include "AwaitTask.h"
#include "SelectionOwnerProcess.h"
#include "SelectionPattern.h"
#include "linux/LinuxPasteboard.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;
using Status = PasteboardRead::Status;

Q_DECLARE_METATYPE(ondrel::PasteboardRead::Status)

namespace {

const QString plain = QStringLiteral("text/plain");
const QString utf8String = QStringLiteral("UTF8_STRING");

} // namespace

// Reads of another application's CLIPBOARD content: bounded by the asked-for limit, with
// deadlines, and never holding up the event loop.
class TestSelectionReads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void limits_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<Status>("status");
        // The start of the owner's report after the read: sent (all of it) or stopped (broken
        // off, after at most a piece past the limit); null: the data went in one property.
        QTest::addColumn<QByteArray>("report");
        constexpr qint64 limit = 100'000;
        QTest::newRow("one property, at the limit") << "serve" << limit << Status::data << QByteArray();
        QTest::newRow("one property, one byte more") << "serve" << limit + 1 << Status::tooLarge << QByteArray();
        QTest::newRow("incremental, at the limit") << "incr" << limit << Status::data << QByteArray("sent 100000");
        QTest::newRow("incremental, one byte more") << "incr" << limit + 1 << Status::tooLarge << QByteArray("stopped 0");
        QTest::newRow("incremental without size, at the limit")
            << "incr-unsized" << limit << Status::data << QByteArray("sent 100000");
        QTest::newRow("incremental without size, far more")
            << "incr-unsized" << qint64(3'000'000) << Status::tooLarge << QByteArray("stopped");
    }

    void limits()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, size);
        QFETCH(Status, status);
        QFETCH(QByteArray, report);
        LinuxPasteboard board;
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(board, mode, utf8String, size));
        QCOMPARE(test::finish(board.types()), QStringList{plain});

        const PasteboardRead read = test::finish(board.data(plain, 100'000));
        QCOMPARE(read.status, status);
        if (status == Status::data)
            QVERIFY(read.bytes == test::selectionPattern(0, size));
        else
            QVERIFY(read.bytes.isEmpty());
        if (report.isNull())
            return;
        const QByteArray got = owner.report();
        QVERIFY2(got.startsWith(report), got.constData());
        QVERIFY2(got.split(' ').value(1).toLongLong() <= 100'000 + 2 * 16'384, got.constData());
    }

    void incrementalTransferOfAllowedText()
    {
        constexpr qint64 size = 3'000'000;
        LinuxPasteboard board;
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(board, QStringLiteral("serve"), utf8String, size));
        test::EventLoopGaps gaps;
        const PasteboardRead read = test::finish(board.data(plain, 5'000'000));
        const qint64 longestGap = gaps.longestMs();
        QCOMPARE(read.status, Status::data);
        QCOMPARE(read.bytes.size(), size);
        QVERIFY(read.bytes == test::selectionPattern(0, size));
        QCOMPARE(owner.report(), QByteArray("sent 3000000"));
        // The transfer ran beside the event loop, not in place of it (the figure itself is a
        // benchmark's business: a loaded machine stretches any gap).
        qInfo("longest event-loop gap %lld ms", longestGap);
        QVERIFY(gaps.ticks() > 0);
    }

    // An owner that never answers: the read gives up at its deadline; the event loop runs on.
    void silentOwner_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("never answers") << "silent" << QStringList();
        QTest::newRow("answers only with its types") << "silent-data" << QStringList{plain};
    }

    void silentOwner()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, types);
        using namespace std::chrono_literals;
        LinuxPasteboard board;
        board.setDeadlines({400ms, 5000ms});
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(board, mode, utf8String, 10));

        test::EventLoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::finish(board.types()), types);
        // The data read reports the owner's silence, about its types or about the data.
        const PasteboardRead read = test::finish(board.data(plain, 100));
        const qint64 elapsed = clock.elapsed();
        const qint64 longestGap = gaps.longestMs();
        QCOMPARE(read.status, Status::timedOut);
        // One deadline for the types (read once per change), and one for the data when there
        // are types.
        QVERIFY2(elapsed >= 350 && elapsed < 400 * 2 + 2000, qPrintable(QString::number(elapsed)));
        QVERIFY(gaps.ticks() > 20);
        // A read waiting on the main thread would stop the event loop for a whole deadline.
        qInfo("longest event-loop gap %lld ms", longestGap);
        QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
    }

    // Content we own is read from our own copy, with the same limits.
    void ownContentWithLimits()
    {
        LinuxPasteboard board;
        QVERIFY(board.write({{plain, QByteArray(64, 'o')}}));
        QCOMPARE(test::finish(board.data(plain, 64)).bytes, QByteArray(64, 'o'));
        QCOMPARE(test::finish(board.data(plain, 63)).status, Status::tooLarge);
        QCOMPARE(test::finish(board.data(QStringLiteral("text/rtf"), 64)).status, Status::none);
    }
};

ONDREL_TEST(TestSelectionReads)
#include "TestSelectionReads.moc"
