/*
 * Pins down how the fake pasteboard, workspace and notifications behave, since tests that use them
 * rely on it. Each test sets up a fake, acts as the other application or the user would, and
 * compares the answers, the signals and the fake's own record of calls. Pasteboard answers are
 * tasks, which finish() runs to their end, while the notification tasks go through QCoro::waitFor.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel::platform;
using ondrel::PasteboardRead;
using ondrel::test::finish;

// Lets the status be used as a column type in the test data table below.
Q_DECLARE_METATYPE(ondrel::PasteboardRead::Status)

// The fakes behave like the real desktop where the clipboard service depends on it.
class TestFakePlatform : public QObject {
    Q_OBJECT
private slots:
    void pasteboardCountsAndReads()
    {
        FakePasteboard board;
        QSignalSpy moved(&board, &Pasteboard::changeCountChanged);
        board.copyFromOtherApplication({{"text/plain", "a"}, {"org.nspasteboard.TransientType", "x"}});
        QCOMPARE(board.changeCount(), 1);
        QCOMPARE(finish(board.types()), QStringList({"text/plain", "org.nspasteboard.TransientType"}));
        // The transient type marks the content as protected. The plain write further down carries
        // no such type, so the mark must not linger.
        QVERIFY(Pasteboard::hasProtectedType(board.offeredTypes()));
        QCOMPARE(finish(board.data("text/plain", 10)).bytes, QByteArray("a"));
        // Asking for the types is not recorded as a read; only the data() call is.
        QCOMPARE(board.dataReads(), QStringList({"text/plain"}));

        QVERIFY(board.write({{"text/plain", "b"}}));
        QCOMPARE(board.changeCount(), 2);
        QVERIFY(!Pasteboard::hasProtectedType(board.offeredTypes()));

        // A refused write still takes the old content away: it returns false, yet the count goes
        // from 2 to 3 and no types are left. A caller must not assume that "b" is still there.
        board.refuseNextWrite();
        QVERIFY(!board.write({{"text/plain", "c"}}));
        QCOMPARE(board.changeCount(), 3);
        QCOMPARE(finish(board.types()), QStringList());
        // One signal each for the copy, the write and the refused write.
        QCOMPARE(moved.size(), 3);
    }

    // Limits as the desktop applies them: at the limit passes, one byte more is refused and
    // not handed out.
    void pasteboardReadLimits_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::addColumn<PasteboardRead::Status>("status");
        QTest::newRow("at the limit") << QByteArray(8, 'x') << "text/plain" << PasteboardRead::Status::data;
        QTest::newRow("one byte more") << QByteArray(9, 'x') << "text/plain" << PasteboardRead::Status::tooLarge;
        // Offered but empty content gives the same status as a type that is not offered.
        QTest::newRow("empty") << QByteArray() << "text/plain" << PasteboardRead::Status::none;
        QTest::newRow("not offered") << QByteArray("x") << "text/rtf" << PasteboardRead::Status::none;
    }

    void pasteboardReadLimits()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QFETCH(PasteboardRead::Status, status);
        FakePasteboard board;
        board.copyFromOtherApplication({{"text/plain", content}});
        // The limit is 8 bytes for every row, so 8 bytes pass and 9 are refused.
        const PasteboardRead read = finish(board.data(type, 8));
        QCOMPARE(read.status, status);
        QCOMPARE(read.bytes, status == PasteboardRead::Status::data ? content : QByteArray());
        // Refused content must not count as read either: the 9 byte row expects 0 here.
        QCOMPARE(board.bytesRead(), read.bytes.size());
    }

    void slowAndSilentOwners()
    {
        using namespace std::chrono_literals;
        FakePasteboard board;
        board.copyFromOtherApplication({{"text/plain", "late"}});
        board.answerAfter(30ms);
        QCoro::Task<PasteboardRead> slow = board.data("text/plain", 10);
        QVERIFY(!slow.isReady()); // answered from the event loop, not within the call
        QCOMPARE(finish(std::move(slow)).bytes, QByteArray("late"));

        board.neverAnswer(50ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(finish(board.data("text/plain", 10)).status, PasteboardRead::Status::timedOut);
        // The owner stays silent for a 50 ms bound. Checking for 40 leaves room for a timer that
        // fires a little early.
        QVERIFY(clock.elapsed() >= 40);
        // A silent owner yields no list of types either.
        QCOMPARE(finish(board.types()), QStringList());
    }

    void workspaceActivation()
    {
        FakeWorkspace workspace;
        QSignalSpy activated(&workspace, &Workspace::applicationActivated);
        const RunningApplication a{10, "org.example.A", "A", 1};
        // Differs from a in the last value only, so it is the same application and must not be
        // announced again.
        const RunningApplication a2{10, "org.example.A", "A", 2};
        const RunningApplication b{20, "org.example.B", "B", 3};
        workspace.setFrontmost(a);
        workspace.setFrontmost(a2); // another window of the same application
        QCOMPARE(activated.size(), 1);
        // Clearing the front application and then activating b add one signal between them, from 1
        // to 2.
        workspace.setFrontmost(std::nullopt);
        QCOMPARE(workspace.frontmostApplication(), std::nullopt);
        QVERIFY(workspace.activate(b));
        QCOMPARE(activated.size(), 2);
        QCOMPARE(workspace.frontmostApplication(), std::optional<RunningApplication>(b));
        // An application that has ended cannot be activated, and the failed attempt leaves b in
        // front.
        workspace.setTerminated(10);
        QVERIFY(!workspace.activate(a));
        QCOMPARE(workspace.frontmostApplication(), std::optional<RunningApplication>(b));
    }

    void notificationsAnswerAsSet()
    {
        FakeNotifications notifications;
        QVERIFY(QCoro::waitFor(notifications.requestAuthorisation()));
        notifications.authorised = false;
        QVERIFY(!QCoro::waitFor(notifications.isAuthorised()));
        notifications.failure = QStringLiteral("no service");
        // The failure reaches an awaiting caller.
        const auto ask = [&]() -> QCoro::Task<QString> {
            // The coroutine reaches notifications through the captures of ask, so ask has to
            // outlive the wait. It does, being a named local.
            try {
                co_await notifications.requestAuthorisation();
                co_return QStringLiteral("no error");
            } catch (const NotificationError &e) {
                co_return e.detail();
            }
        };
        QCOMPARE(QCoro::waitFor(ask()), QStringLiteral("no service"));
        // Counts the first request and the one that failed; isAuthorised() is not a request.
        QCOMPARE(notifications.authorisationRequests, 2);
    }
};

ONDREL_TEST(TestFakePlatform)
#include "TestFakePlatform.moc"
