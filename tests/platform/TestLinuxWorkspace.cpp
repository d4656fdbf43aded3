/*
 * Exercises a workspace object against a live X server, with helper processes that open windows of
 * a chosen class and a temporary applications folder that holds one desktop entry. The entry is
 * written once before the tests, and those that look applications up build their own workspace on
 * that folder and wait for its entries to load before they ask anything. Results that depend on
 * the server, the window manager or the folder being read again arrive later, so they are polled
 * with a timeout. Window states are read back over a separate xcb connection.
 */
#include "TestRegistry.h"

#include "HelperProcess.h"
#include "WindowProperties.h"
#include "linux/LinuxSecureInput.h"
#include "linux/LinuxWorkspace.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace ondrel::platform;
using namespace ondrel::test;

class TestLinuxWorkspace : public QObject {
    Q_OBJECT
    QTemporaryDir m_dataHome; // plays $XDG_DATA_HOME
    // Full path of the probe's entry, filled in by initTestCase and expected back unchanged from
    // installedApplicationPath.
    QString m_desktopFile;

    // Reduces the frontmost application to its pid so that it can be polled against a helper's
    // pid. With no frontmost application the result is nullopt, which equals no pid, so the poll
    // simply goes on.
    std::optional<qint64> frontmostPid(LinuxWorkspace &workspace)
    {
        const auto app = workspace.frontmostApplication();
        return app ? std::optional<qint64>(app->pid) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests below can assume an X
        // connection.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        QVERIFY(QDir().mkpath(m_dataHome.path() + "/applications"));
        m_desktopFile = m_dataHome.path() + "/applications/org.example.OndrelProbe.desktop";
        QFile f(m_desktopFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The identifier the tests expect is this file's name without its suffix, while the
        // displayed name comes from the Name line. There is no Icon line, which
        // installedApplications relies on when it expects no icon.
        f.write("[Desktop Entry]\nType=Application\nName=Ondrel Probe\nExec=ondrel-probe\nStartupWMClass=ondrel-probe\n");
    }

    void frontmostActivationAndActivate()
    {
        LinuxWorkspace workspace(QStringList{m_dataHome.path() + "/applications"});
        // Loading finishes after the constructor returns; a lookup made earlier could miss the
        // entry and name the probe by its window class.
        QTRY_VERIFY_WITH_TIMEOUT(workspace.desktopEntries().isLoaded(), 10000);
        // The spy is connected before the helper starts, so an activation that comes quickly is
        // still recorded.
        QSignalSpy activated(&workspace, &Workspace::applicationActivated);

        HelperProcess probe;
        QVERIFY(probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}));
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(workspace), std::optional<qint64>(probe.pid()), 10000);
        // The dereference relies on the poll just above having seen a frontmost application.
        const RunningApplication probeApp = *workspace.frontmostApplication();
        QCOMPARE(probeApp.identifier, QStringLiteral("org.example.OndrelProbe"));
        QCOMPARE(probeApp.name, QStringLiteral("Ondrel Probe"));
        QVERIFY(probeApp.window != 0);
        QVERIFY(workspace.isRunning(probeApp));
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
        // The last signal is compared, not the first, because activations of other windows may
        // have been recorded before it.
        QCOMPARE(activated.constLast().constFirst().value<RunningApplication>().identifier, probeApp.identifier);

        // A window without a desktop entry is named by its class.
        activated.clear();
        HelperProcess other;
        QVERIFY(other.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "unlisted", "Unlisted", "Other"}));
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(workspace), std::optional<qint64>(other.pid()), 10000);
        const RunningApplication otherApp = *workspace.frontmostApplication();
        QCOMPARE(otherApp.identifier, QStringLiteral("Unlisted"));
        QCOMPARE(otherApp.name, QStringLiteral("Unlisted"));
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
        QCOMPARE(activated.constLast().constFirst().value<RunningApplication>().pid, other.pid());

        // Bringing the first one back.
        activated.clear();
        // A true result is not taken as proof that the window came forward; the frontmost pid and
        // the signal are polled for that. The spy was cleared first, so a signal seen now belongs
        // to this step.
        QVERIFY(workspace.activate(probeApp));
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(workspace), std::optional<qint64>(probe.pid()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
        QCOMPARE(activated.constLast().constFirst().value<RunningApplication>().identifier, probeApp.identifier);

        // Once it quit, it is not running and has no window to activate.
        probe.stop();
        // The process must count as gone as soon as stop() returns, so this is checked once. The
        // activation below is retried instead, which allows its window to stay known for a moment
        // longer.
        QVERIFY(!workspace.isRunning(probeApp));
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.activate(probeApp), 10000);
    }

    // The applications with windows open, each once and named as capture names them (the
    // desktop entry's id, else the window class); this process's own windows are left out.
    void runningApplications()
    {
        LinuxWorkspace workspace(QStringList{m_dataHome.path() + "/applications"});
        QTRY_VERIFY_WITH_TIMEOUT(workspace.desktopEntries().isLoaded(), 10000);
        HelperProcess probe;
        QVERIFY(probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}));
        HelperProcess again;
        // A second process of the same class gives two pids but one identifier, which must be
        // listed once.
        QVERIFY(again.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe 2"}));
        HelperProcess other;
        QVERIFY(other.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "unlisted", "Unlisted", "Other"}));
        QWindow own;
        own.show();
        auto identifiers = [&] {
            QStringList ids;
            for (const RunningApplication &app : workspace.runningApplications())
                ids.append(app.identifier);
            return ids;
        };
        // Both identifiers have to be present before the count is taken, or a list still filling
        // up would be judged.
        QTRY_VERIFY_WITH_TIMEOUT(identifiers().contains(QStringLiteral("Unlisted"))
                                     && identifiers().contains(QStringLiteral("org.example.OndrelProbe")),
                                 10000);
        QCOMPARE(identifiers().count(QStringLiteral("org.example.OndrelProbe")), 1);
        for (const RunningApplication &app : workspace.runningApplications())
            QVERIFY(app.pid != QCoreApplication::applicationPid());
    }

    void ownWindowsUseTheOwnIdentity()
    {
        LinuxWorkspace workspace(QStringList{m_dataHome.path() + "/applications"});
        QTRY_VERIFY_WITH_TIMEOUT(workspace.desktopEntries().isLoaded(), 10000);
        workspace.setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
        QWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        // X window ids are 32 bits wide, so narrowing Qt's wider window id loses nothing.
        const RunningApplication own = workspace.applicationOfWindow(quint32(window.winId()));
        QCOMPARE(own.pid, QCoreApplication::applicationPid());
        // No desktop entry in the folder has this identifier, so it can only come from
        // setOwnIdentity.
        QCOMPARE(own.identifier, QStringLiteral("local.ondrel.app"));
        QCOMPARE(own.name, QStringLiteral("Ondrel"));
    }

    void installedApplications()
    {
        LinuxWorkspace workspace(QStringList{m_dataHome.path() + "/applications"});
        QTRY_VERIFY_WITH_TIMEOUT(workspace.desktopEntries().isLoaded(), 10000);
        QCOMPARE(workspace.installedApplicationPath("org.example.OndrelProbe"), std::optional<QString>(m_desktopFile));
        QCOMPARE(workspace.installedApplicationPath("org.example.Missing"), std::nullopt);
        // An empty identifier is answered like an unknown one, with no path.
        QCOMPARE(workspace.installedApplicationPath(QString()), std::nullopt);
        QCOMPARE(workspace.installedApplicationIcon("org.example.OndrelProbe"), std::nullopt); // names none

        // An application installed later is found once the folder has been read again, and
        // that is announced.
        QSignalSpy changed(&workspace, &Workspace::installedApplicationsChanged);
        QFile later(m_dataHome.path() + "/applications/org.example.Later.desktop");
        QVERIFY(later.open(QIODevice::WriteOnly));
        later.write("[Desktop Entry]\nType=Application\nName=Later\nExec=later\nIcon=accessories-text-editor\n");
        // Closing flushes the text to disk, so a later reading of the folder finds the complete
        // entry.
        later.close();
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
        QCOMPARE(workspace.installedApplicationIcon("org.example.Later"), std::optional<QString>("accessories-text-editor"));
        // The folder is shared by the tests of this class, so the extra entry is taken out again.
        QVERIFY(later.remove());
    }

    // Our own windows: a panel is marked before it is first shown; a shown window leaves the
    // taskbar and comes back to it on request.
    void ownWindowStates()
    {
        // This test looks up no applications, so it gives no folders and does not wait for
        // loading.
        LinuxWorkspace workspace(QStringList{});
        QWindow panel;
        panel.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        panel.resize(100, 100);
        // Creates the native window without showing it, which gives markAsPanel a window id to
        // work on before the first show.
        panel.create();
        workspace.markAsPanel(panel.winId());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, 10000));
        // The states are polled until this one appears, and the others are then read from a single
        // snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(windowStates(panel.winId()).contains("_NET_WM_STATE_SKIP_PAGER"), 10000);
        const QStringList states = windowStates(panel.winId());
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR"), qPrintable(states.join(u' ')));
        QVERIFY2(states.contains("_NET_WM_STATE_ABOVE"), qPrintable(states.join(u' ')));
        // On every desktop: openbox keeps no sticky state but the all-desktops number.
        QVERIFY2(states.contains("_NET_WM_STATE_STICKY") || windowDesktop(panel.winId()) == 0xFFFFFFFF,
                 qPrintable(states.join(u' ')));

        QWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));
        // The state is absent at first, so its later appearance must come from setSkipTaskbar.
        QVERIFY(!windowStates(window.winId()).contains("_NET_WM_STATE_SKIP_TASKBAR"));
        workspace.setSkipTaskbar(window.winId(), true);
        QTRY_VERIFY_WITH_TIMEOUT(windowStates(window.winId()).contains("_NET_WM_STATE_SKIP_TASKBAR"), 10000);
        workspace.setSkipTaskbar(window.winId(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!windowStates(window.winId()).contains("_NET_WM_STATE_SKIP_TASKBAR"), 10000);
    }

    void inputTrust()
    {
        QVERIFY(X11Accessibility().isTrusted()); // Xvfb offers XTEST
        QVERIFY(!LinuxSecureInput().isActive());
    }
};

ONDREL_TEST(TestLinuxWorkspace)
#include "TestLinuxWorkspace.moc"
