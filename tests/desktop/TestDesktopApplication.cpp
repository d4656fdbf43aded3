#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "X11Desktop.h"
#include "XTestPointer.h"
#include "store/ClipStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>

using namespace ondrel;

namespace {

using Desktop = test::X11Desktop;

bool waitFor(const std::function<bool()> &condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
    }
    return condition();
}

} // namespace

// The real `ondrel` program in a private home folder, on the test session's X server, window
// manager and bus.
class TestDesktopApplication : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempLibrary> m_home;
    QProcess m_app;
    HelperProcess m_probe;

    QString libraryFolder() const { return m_home->file(QStringLiteral("data/Ondrel")); }

    QByteArray libraryFile() const
    {
        QFile file(libraryFolder() + QStringLiteral("/library.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The user's folders, all inside the private home (the runtime folder too, where the
    // running instance is found).
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home->file(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_home->file(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->file(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    bool launch()
    {
        QDir().mkpath(m_home->file(QStringLiteral("home")));
        QDir().mkpath(m_home->file(QStringLiteral("runtime")));
        QFile::setPermissions(m_home->file(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_app.setProcessEnvironment(environment());
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(ONDREL_APP_BINARY), {});
        return m_app.waitForStarted(10000);
    }

    void seedApprovedLibrary()
    {
        ClipStore store(libraryFolder());
        store.updatePreferences([](Preferences &p) {
            p.captureApproved = true;
            p.onboardingCompleted = true;
        });
        QVERIFY(store.flush());
    }

    // The probe application comes to the front and copies the text.
    bool probeCopies(Desktop &desktop, const QString &text)
    {
        if (m_probe.process().state() != QProcess::Running) {
            if (!m_probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}))
                return false;
        }
        if (!waitFor([&] { return desktop.activeProcess() == m_probe.pid(); }))
            return false;
        m_probe.process().readAllStandardOutput();
        m_probe.process().write("copy\ttext/plain\t" + text.toUtf8() + '\n');
        QByteArray out;
        return waitFor([&] {
            m_probe.process().waitForReadyRead(10);
            out += m_probe.process().readAllStandardOutput();
            return out.contains("copied");
        });
    }

    // SIGTERM: the application saves and ends with status 0.
    void terminate()
    {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(15000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void init() { m_home = std::make_unique<test::TempLibrary>(); }

    void cleanup()
    {
        m_probe.stop();
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
    }

    // A first run shows the window and saves nothing the user copies until capture is approved.
    void firstRunCapturesNothing()
    {
        Desktop desktop;
        QVERIFY(desktop.isOpen());
        QVERIFY(launch());
        QVERIFY2(waitFor([&] { return desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")).has_value(); }),
                 "no window titled Ondrel");
        const QString secret = QStringLiteral("copied before approval");
        QVERIFY(probeCopies(desktop, secret));
        terminate();
        const QByteArray library = libraryFile();
        QVERIFY2(!library.isEmpty(), "quitting wrote no library");
        QVERIFY(!library.contains(secret.toUtf8()));
        QVERIFY(library.contains("\"captureApproved\":false"));
    }

    // On an approved library copies are saved while the window is open and after it was
    // closed: closing the window keeps the application running.
    void approvedLibraryCapturesAndOutlivesItsWindow()
    {
        seedApprovedLibrary();
        Desktop desktop;
        QVERIFY(launch());
        std::optional<xcb_window_t> window;
        QVERIFY2(waitFor([&] { return (window = desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel"))).has_value(); }),
                 "no window titled Ondrel");

        const QString first = QStringLiteral("copied with the library window open");
        QVERIFY(probeCopies(desktop, first));
        QVERIFY2(waitFor([&] { return libraryFile().contains(first.toUtf8()); }), "the copy was not saved");

        desktop.close(*window);
        QVERIFY2(waitFor([&] { return !desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")); }),
                 "the window did not close");
        QCOMPARE(m_app.state(), QProcess::Running);

        const QString second = QStringLiteral("copied with the window closed");
        QVERIFY(probeCopies(desktop, second));
        QVERIFY2(waitFor([&] { return libraryFile().contains(second.toUtf8()); }), "the copy was not saved");
        QCOMPARE(m_app.state(), QProcess::Running);
        terminate();
        QVERIFY(libraryFile().contains(second.toUtf8()));
    }

    // With the window closed (and no tray to bring it back), starting Ondrel again shows the
    // running one's window; the second start ends at once with status 0, never opening the
    // library a second time.
    void secondStartShowsTheRunningWindow()
    {
        seedApprovedLibrary();
        Desktop desktop;
        QVERIFY(launch());
        std::optional<xcb_window_t> window;
        QVERIFY2(waitFor([&] { return (window = desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel"))).has_value(); }),
                 "no window titled Ondrel");
        desktop.close(*window);
        QVERIFY2(waitFor([&] { return !desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")); }),
                 "the window did not close");

        QProcess second;
        second.setProcessEnvironment(environment());
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(ONDREL_APP_BINARY), {});
        QVERIFY(second.waitForStarted(10000));
        const qint64 secondPid = second.processId();
        bool secondShowedWindows = false;
        QVERIFY2(waitFor([&] {
                     secondShowedWindows = secondShowedWindows || !desktop.windowsOf(secondPid).isEmpty();
                     return second.state() == QProcess::NotRunning;
                 }, 20000),
                 "the second start runs on");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!secondShowedWindows);
        QVERIFY2(waitFor([&] { return desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")).has_value(); }),
                 "the running window did not come back");
        QCOMPARE(m_app.state(), QProcess::Running);
        terminate();
    }

    // The first-run card is a dialog of the library window for the window manager: a click on
    // the library beside it leaves the card above the library.
    void firstRunCardStaysAboveTheLibrary()
    {
        Desktop desktop;
        test::XTestPointer pointer;
        QVERIFY(pointer.isConnected());
        QVERIFY(launch());
        std::optional<xcb_window_t> library;
        std::optional<xcb_window_t> card;
        QVERIFY2(waitFor([&] {
                     library = desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel"));
                     card = desktop.windowTitled(m_app.processId(), QStringLiteral("Welcome to Ondrel"));
                     return library && card && !desktop.screenRect(*card).isEmpty();
                 }),
                 "no library window with the welcome card");
        QCOMPARE(desktop.transientFor(*card), *library);
        auto cardAbove = [&] {
            const QList<xcb_window_t> order = desktop.stackingOrder();
            return order.indexOf(*card) > order.indexOf(*library) && order.indexOf(*library) >= 0;
        };
        QVERIFY(waitFor(cardAbove));

        // Beside the card, inside the library (its sidebar, below the title bar).
        const QRect libraryRect = desktop.screenRect(*library);
        const QRect cardRect = desktop.screenRect(*card);
        QPoint beside = libraryRect.topLeft() + QPoint(30, libraryRect.height() / 2);
        QVERIFY2(!cardRect.contains(beside), "the card covers the whole library");
        pointer.moveTo(beside);
        pointer.button(true);
        pointer.button(false);
        QTest::qWait(500);
        QVERIFY2(cardAbove(), "the library was raised above the card");
        terminate();
    }
};

ONDREL_TEST(TestDesktopApplication)
#include "TestDesktopApplication.moc"
