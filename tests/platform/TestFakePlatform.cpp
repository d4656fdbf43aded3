#include "TestRegistry.h"

#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel::platform;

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
        QCOMPARE(board.types(), QStringList({"text/plain", "org.nspasteboard.TransientType"}));
        QVERIFY(board.hasProtectedType());
        QCOMPARE(board.text("text/plain"), std::optional<QString>("a"));
        QCOMPARE(board.dataReads(), QStringList({"text/plain"}));

        QVERIFY(board.write({{"text/plain", "b"}}));
        QCOMPARE(board.changeCount(), 2);
        QVERIFY(!board.hasProtectedType());

        board.refuseNextWrite();
        QVERIFY(!board.write({{"text/plain", "c"}}));
        QCOMPARE(board.changeCount(), 3);
        QCOMPARE(board.types(), QStringList());
        QCOMPARE(moved.size(), 3);
    }

    void workspaceActivation()
    {
        FakeWorkspace workspace;
        QSignalSpy activated(&workspace, &Workspace::applicationActivated);
        const RunningApplication a{10, "org.example.A", "A", 1};
        const RunningApplication a2{10, "org.example.A", "A", 2};
        const RunningApplication b{20, "org.example.B", "B", 3};
        workspace.setFrontmost(a);
        workspace.setFrontmost(a2); // another window of the same application
        QCOMPARE(activated.size(), 1);
        workspace.setFrontmost(std::nullopt);
        QCOMPARE(workspace.frontmostApplication(), std::nullopt);
        QVERIFY(workspace.activate(b));
        QCOMPARE(activated.size(), 2);
        QCOMPARE(workspace.frontmostApplication(), std::optional<RunningApplication>(b));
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
            try {
                co_await notifications.requestAuthorisation();
                co_return QStringLiteral("no error");
            } catch (const NotificationError &e) {
                co_return e.detail();
            }
        };
        QCOMPARE(QCoro::waitFor(ask()), QStringLiteral("no service"));
        QCOMPARE(notifications.authorisationRequests, 2);
    }
};

ONDREL_TEST(TestFakePlatform)
#include "TestFakePlatform.moc"
