#include "TestRegistry.h"

#include "ServiceRig.h"
#include "clipboard/SourceTracker.h"

#include <QGuiApplication>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A tracker on a fake clipboard and workspace, with the editor frontmost.
struct TrackerRig {
    TrackerRig() { workspace.setFrontmost(editor); }

    void copyIn(const platform::RunningApplication &application, const QString &text)
    {
        workspace.setFrontmost(application);
        board.copyFromOtherApplication({{QStringLiteral("text/plain"), text.toUtf8()}});
    }

    const platform::RunningApplication editor = application(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 100);
    const platform::RunningApplication browser = application(QStringLiteral("firefox-esr"), QStringLiteral("Firefox"), 200);
    const platform::RunningApplication terminal = application(QStringLiteral("org.example.Term"), QStringLiteral("Term"), 300);
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
};

} // namespace

class TestSourceTracker : public QObject {
    Q_OBJECT
private slots:
    // Changes that pile up while nothing polls: the one polled is attributed to the
    // application active when it was made, not to the one frontmost at the poll.
    void changesBetweenPollsKeepTheirSource()
    {
        TrackerRig rig;
        SourceTracker tracker(rig.board, &rig.workspace);
        tracker.resetBaseline();
        QVERIFY(!tracker.hasNewChange());

        rig.copyIn(rig.editor, QStringLiteral("one")); // the editor was active already
        rig.copyIn(rig.browser, QStringLiteral("two")); // switch, then the browser copies
        rig.workspace.setFrontmost(rig.terminal);        // switch away before the poll
        QVERIFY(tracker.hasNewChange());
        const CaptureOrigin origin = tracker.takeChange();
        QCOMPARE(origin.bundle, QStringLiteral("firefox-esr"));
        QCOMPARE(origin.name, QStringLiteral("Firefox"));
        QVERIFY(!tracker.hasNewChange());
        QCOMPARE(tracker.baseline(), std::optional<qint64>(rig.board.changeCount()));
        QCOMPARE(tracker.observed(), std::optional<ObservedOrigin>(ObservedOrigin{rig.board.changeCount(), origin}));

        // A switch after the change was dealt with records nothing for it.
        rig.workspace.setFrontmost(rig.editor);
        QCOMPARE(tracker.observed()->origin.bundle, QStringLiteral("firefox-esr"));
        tracker.forgetObserved();
        QVERIFY(!tracker.observed());
        rig.workspace.setFrontmost(rig.browser);
        QVERIFY(!tracker.observed());
    }

    void withoutAWorkspaceTheSourceIsUnknown()
    {
        platform::FakePasteboard board;
        SourceTracker tracker(board, nullptr);
        board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("x")}});
        QVERIFY(tracker.hasNewChange()); // no baseline yet: every change is new
        QCOMPARE(tracker.takeChange(), CaptureOrigin());
        QVERIFY(tracker.takeChange().ownOrUnknown());
    }

    void ownOrUnknown_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("own");
        QTest::newRow("unknown") << "unknown" << true;
        QTest::newRow("current identifier") << "local.ondrel.app" << true;
        QTest::newRow("older identifier") << "local.vantorel.app" << true;
        QTest::newRow("running application's desktop file") << "org.example.OwnDesktopName" << true;
        QTest::newRow("another application") << "org.example.Editor" << false;
        QTest::newRow("compared exactly") << "Local.Ondrel.App" << false;
    }

    void ownOrUnknown()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, own);
        const QString previous = QGuiApplication::desktopFileName();
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.OwnDesktopName"));
        const bool got = CaptureOrigin{QStringLiteral("App"), bundle}.ownOrUnknown();
        QGuiApplication::setDesktopFileName(previous);
        QCOMPARE(got, own);
    }
};

ONDREL_TEST(TestSourceTracker)
#include "TestSourceTracker.moc"
