#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "store/ClipStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>

using namespace ondrel;

namespace {

// Reads the window manager's view of the desktop on a connection of its own.
class Desktop {
public:
    Desktop() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Desktop() { xcb_disconnect(m_connection); }
    bool isOpen() const { return m_root != 0; }

    // The managed windows of a process, with their titles.
    QList<QPair<xcb_window_t, QString>> windowsOf(qint64 pid)
    {
        QList<QPair<xcb_window_t, QString>> out;
        for (xcb_window_t window : windowProperty(m_root, atom("_NET_CLIENT_LIST"))) {
            if (cardinal(window, atom("_NET_WM_PID")) == quint32(pid))
                out.append({window, text(window, atom("_NET_WM_NAME"))});
        }
        return out;
    }
    std::optional<xcb_window_t> windowTitled(qint64 pid, const QString &title)
    {
        for (const auto &[window, name] : windowsOf(pid)) {
            if (name == title)
                return window;
        }
        return std::nullopt;
    }
    qint64 activeProcess()
    {
        const QList<xcb_window_t> active = windowProperty(m_root, atom("_NET_ACTIVE_WINDOW"));
        return active.isEmpty() || active.first() == 0 ? 0 : cardinal(active.first(), atom("_NET_WM_PID"));
    }
    // Asks the window manager to close the window, as its close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_CLOSE_WINDOW");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // a pager or the user
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 4096), nullptr);
        QByteArray bytes;
        if (reply)
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return bytes;
    }
    QList<xcb_window_t> windowProperty(xcb_window_t window, xcb_atom_t name)
    {
        const QByteArray bytes = property(window, name, XCB_ATOM_WINDOW);
        QList<xcb_window_t> out(bytes.size() / 4);
        memcpy(out.data(), bytes.constData(), size_t(out.size()) * 4);
        return out;
    }
    quint32 cardinal(xcb_window_t window, xcb_atom_t name)
    {
        const QByteArray bytes = property(window, name, XCB_ATOM_CARDINAL);
        quint32 value = 0;
        if (bytes.size() >= 4)
            memcpy(&value, bytes.constData(), 4);
        return value;
    }
    QString text(xcb_window_t window, xcb_atom_t name)
    {
        return QString::fromUtf8(property(window, name, atom("UTF8_STRING")));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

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

    bool launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home->file(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_home->file(QStringLiteral("state")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QDir().mkpath(m_home->file(QStringLiteral("home")));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(ONDREL_APP_BINARY), {});
        return m_app.waitForStarted(10000);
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
        {
            ClipStore store(libraryFolder());
            store.updatePreferences([](Preferences &p) {
                p.captureApproved = true;
                p.onboardingCompleted = true;
            });
            QVERIFY(store.flush());
        }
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
};

ONDREL_TEST(TestDesktopApplication)
#include "TestDesktopApplication.moc"
