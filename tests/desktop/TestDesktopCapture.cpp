#include "TestRegistry.h"

#include "DesktopWaits.h"
#include "HelperProcess.h"
#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakeSystem.h"
#include "linux/DBusNotifications.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxSecureInput.h"
#include "linux/LinuxWorkspace.h"
#include "store/ClipStore.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// A notification server on the test's private session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        summaries.append(summary);
        bodies.append(body);
        return replacesId != 0 ? replacesId : uint(summaries.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

QCoro::Task<void> finish(QCoro::Task<void> task)
{
    co_await task;
}

} // namespace

// The clipboard service in this process against the X server, the window manager and the
// session bus of the test session; the copying application is the helper program.
class TestDesktopCapture : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    LinuxSecureInput m_secureInput;
    std::unique_ptr<DBusNotifications> m_notifications;
    FakeCaptureSound m_sound;
    std::unique_ptr<ClipboardService> m_service;
    HelperProcess m_probe;
    RunningApplication m_probeApp;

    // The probe application copies; true once it says it holds the clipboard.
    bool probeCopies(const QList<QPair<QString, QString>> &representations)
    {
        QByteArray line = "copy";
        for (const auto &[type, text] : representations)
            line += '\t' + type.toUtf8() + '\t' + text.toUtf8();
        m_probe.process().readAllStandardOutput();
        m_probe.process().write(line + '\n');
        QDeadlineTimer deadline(10000);
        QByteArray out;
        while (!deadline.hasExpired() && !out.contains("copied")) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_probe.process().waitForReadyRead(20);
            out += m_probe.process().readAllStandardOutput();
        }
        return out.contains("copied");
    }

    QStringList clipTexts() const
    {
        QStringList texts;
        for (const Clip &clip : m_store->clips())
            texts.append(clip.text);
        return texts;
    }

    void setPreferences(const std::function<void(Preferences &)> &change)
    {
        m_store->updatePreferences(change);
        m_service->resetCaptureBaseline();
    }


private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        const QString applications = m_dir.file(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/org.example.ProbeEditor.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Probe Editor\nExec=probe-editor\nStartupWMClass=ondrel-probe\n");
        entry.close();

        m_store = std::make_unique<ClipStore>(m_dir.file(QStringLiteral("library")));
        QVERIFY(m_store->wait(m_store->updatePreferences([](Preferences &p) { p.captureApproved = true; })));

        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{applications});
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->desktopEntries().isLoaded(), 10000);
        m_workspace->setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
        m_notifications = std::make_unique<DBusNotifications>();
        m_service = std::make_unique<ClipboardService>(
            *m_store, ClipboardService::Platform{m_board.get(), m_workspace.get(), &m_secureInput,
                                                 m_notifications.get(), &m_sound});
        m_service->start();

        QVERIFY(m_probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->currentOrigin().bundle, QStringLiteral("org.example.ProbeEditor"), 10000);
        m_probeApp = *m_workspace->frontmostApplication();
    }

    void cleanupTestCase()
    {
        m_service.reset();
        m_probe.stop();
    }

    void copyIsSavedWithItsSource()
    {
        const QString text = QStringLiteral("Copied in the probe editor ✓");
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), text}}));
        QTRY_COMPARE_WITH_TIMEOUT(clipTexts().value(0), text, 10000);
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.source, QStringLiteral("Probe Editor"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("org.example.ProbeEditor"));
        QCOMPARE(clip.kind, ClipKind::text);
        // It is on disk once the write that followed it is done.
        QVERIFY(m_store->flush());
        QFile file(m_store->libraryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(text.toUtf8()));
    }

    void sameTextAgainMovesToTheTop()
    {
        const QString first = QStringLiteral("Copied in the probe editor ✓");
        const QString other = QStringLiteral("Something else");
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), other}}));
        QTRY_COMPARE_WITH_TIMEOUT(clipTexts().value(0), other, 5000);
        const QUuid firstID = m_store->clips().at(1).id;
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), first}}));
        QTRY_COMPARE_WITH_TIMEOUT(clipTexts().value(0), first, 5000);
        QCOMPARE(m_store->clips().constFirst().id, firstID);
        QCOMPARE(clipTexts(), (QStringList{first, other}));
    }

    void passwordManagerCopyIsNotSaved()
    {
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), QStringLiteral("hunter2 secret")},
                             {QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("secret")}}));
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QVERIFY(!clipTexts().contains(QStringLiteral("hunter2 secret")));
        // The next ordinary copy is saved, so the watching went on.
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), QStringLiteral("after the secret")}}));
        QTRY_COMPARE_WITH_TIMEOUT(clipTexts().value(0), QStringLiteral("after the secret"), 5000);
        QVERIFY(!clipTexts().contains(QStringLiteral("hunter2 secret")));
    }

    void pausedCaptureSavesNothing()
    {
        setPreferences([](Preferences &p) { p.paused = true; });
        const qsizetype before = m_store->clips().size();
        QVERIFY(probeCopies({{QStringLiteral("text/plain"), QStringLiteral("while paused")}}));
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);
        setPreferences([](Preferences &p) { p.paused = false; });
    }

    void ownWriteIsNotCapturedBack()
    {
        const qsizetype before = m_store->clips().size();
        QVERIFY(m_board->write({{QStringLiteral("text/plain"), QByteArray("written by Ondrel")}}));
        m_service->resetCaptureBaseline();
        // Another client reads it from us. The X server sent the owner-change notice of our
        // write before that client's request, so the notice has been handled by now.
        QCOMPARE(runWhileServing(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                           QStringLiteral("clipboard")}),
                 QByteArray("written by Ondrel"));
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);
    }

    void writeWhileOurWindowIsActiveIsSkipped()
    {
        QSignalSpy activated(m_workspace.get(), &Workspace::applicationActivated);
        QWindow window;
        window.resize(120, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        window.requestActivate();
        // The service has heard of the switch (it records the source of earlier changes then).
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty() && activated.constLast().constFirst().value<RunningApplication>().identifier ==
                                                             QStringLiteral("local.ondrel.app"),
                                 10000);
        QCOMPARE(m_service->currentOrigin().bundle, QStringLiteral("local.ondrel.app"));

        // Without taking the new count as the baseline, the change is attributed to Ondrel.
        const qsizetype before = m_store->clips().size();
        QVERIFY(m_board->write({{QStringLiteral("text/plain"), QByteArray("written while Ondrel is active")}}));
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);

        window.hide();
        QVERIFY(m_workspace->activate(m_probeApp));
        QTRY_VERIFY_WITH_TIMEOUT(activated.constLast().constFirst().value<RunningApplication>().identifier ==
                                     QStringLiteral("org.example.ProbeEditor"),
                                 10000);
    }

    void notificationReachesTheServer()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the session bus the test session starts");
        QDBusConnection serverBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("capture-notification-server"));
        QVERIFY(serverBus.isConnected());
        NotificationServer server;
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        auto permission = m_service->setCaptureNotifications(true);
        QVERIFY(permission);
        QCoro::waitFor(finish(std::move(*permission)));
        QVERIFY(m_store->snapshot().preferences.captureNotifications);

        QVERIFY(probeCopies({{QStringLiteral("text/plain"), QStringLiteral("announce this one")}}));
        QTRY_COMPARE_WITH_TIMEOUT(server.summaries.size(), 1, 5000);
        QCOMPARE(server.summaries.constFirst(), QStringLiteral("Clip saved"));
        QCOMPARE(server.bodies.constFirst(), QStringLiteral("Added to your Ondrel library."));
        QCOMPARE(clipTexts().value(0), QStringLiteral("announce this one"));

        serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("capture-notification-server"));
    }

    // The user switches to another editor and copies there at once, while this process is
    // busy: the switch and the copy reach it in one batch of desktop events, in that order,
    // and the copy is credited to the editor switched to.
    void copyRightAfterASwitchIsCreditedToTheNewApplication()
    {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("needs xdotool");
        QSignalSpy activated(m_workspace.get(), &Workspace::applicationActivated);
        const auto heardOf = [&activated](const QString &identifier) {
            return !activated.isEmpty()
                && activated.constLast().constFirst().value<RunningApplication>().identifier == identifier;
        };
        HelperProcess other;
        QVERIFY(other.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-other", "OtherEditor", "Other"}));
        QTRY_VERIFY_WITH_TIMEOUT(heardOf(QStringLiteral("OtherEditor")), 10000);
        const RunningApplication otherApp = activated.constLast().constFirst().value<RunningApplication>();
        QVERIFY(m_workspace->activate(m_probeApp));
        QTRY_VERIFY_WITH_TIMEOUT(heardOf(QStringLiteral("org.example.ProbeEditor")), 10000);

        // Nothing here looks at the desktop's events until both are done.
        QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                             QString::number(otherApp.window)}),
                 0);
        const QString text = QStringLiteral("copied right after the switch");
        other.process().write("copy\ttext/plain\t" + text.toUtf8() + '\n');
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains("copied") && !deadline.hasExpired()) {
            other.process().waitForReadyRead(100);
            out += other.process().readAllStandardOutput();
        }
        QVERIFY(out.contains("copied"));

        QTRY_COMPARE_WITH_TIMEOUT(clipTexts().value(0), text, 10000);
        QCOMPARE(m_store->clips().constFirst().sourceBundleID, QStringLiteral("OtherEditor"));
        other.stop();
        QVERIFY(m_workspace->activate(m_probeApp));
        QTRY_VERIFY_WITH_TIMEOUT(heardOf(QStringLiteral("org.example.ProbeEditor")), 10000);
    }
};

ONDREL_TEST(TestDesktopCapture)
#include "TestDesktopCapture.moc"
