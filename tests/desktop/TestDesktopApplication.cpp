#include "TestRegistry.h"

#include "ChildProcess.h"
#include "HelperProcess.h"
#include "TempLibrary.h"
#include "X11Desktop.h"
#include "XTestPointer.h"
#include "store/ClipStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>
#include <cstring>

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

// A window's property as 32-bit values, read on a connection of its own.
QList<quint32> cardinals(xcb_window_t window, const char *name)
{
    QList<quint32> values;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (atom) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_ANY, 0, 1u << 20), nullptr);
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        free(atom);
    }
    xcb_disconnect(c);
    return values;
}

// The window's WM_CLASS: instance and class.
QStringList windowClass(xcb_window_t window)
{
    QStringList parts;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (reply) {
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        for (const QByteArray &part : value.split('\0'))
            if (!part.isEmpty())
                parts.append(QString::fromLatin1(part));
        free(reply);
    }
    xcb_disconnect(c);
    return parts;
}

// The largest picture of a window's _NET_WM_ICON (width, height, then ARGB pixels, repeated).
QImage largestIcon(const QList<quint32> &values)
{
    QImage best;
    for (qsizetype i = 0; i + 2 <= values.size();) {
        const quint32 width = values[i], height = values[i + 1];
        const qsizetype pixels = qsizetype(width) * qsizetype(height);
        if (width == 0 || height == 0 || i + 2 + pixels > values.size())
            break;
        if (int(width) > best.width()) {
            best = QImage(int(width), int(height), QImage::Format_ARGB32);
            for (quint32 y = 0; y < height; ++y)
                for (quint32 x = 0; x < width; ++x)
                    best.setPixel(int(x), int(y), values[i + 2 + qsizetype(y * width + x)]);
        }
        i += 2 + pixels;
    }
    return best;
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

    // The running application's library window, when it is on the desktop.
    std::optional<xcb_window_t> libraryWindow(Desktop &desktop) const
    {
        return desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel"));
    }

    QByteArray libraryFile() const
    {
        QFile file(libraryFolder() + QStringLiteral("/library.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the library folder holds: library.json and the change journal (a saved change is in
    // one or the other, written the same way).
    QByteArray savedBytes() const
    {
        QFile journal(libraryFolder() + QStringLiteral("/library.journal"));
        return libraryFile() + (journal.open(QIODevice::ReadOnly) ? journal.readAll() : QByteArray());
    }

    // An approved library of `count` ordinary texts, written before the application starts.
    void writeApprovedLibrary(int count)
    {
        ClipStore store(libraryFolder());
        LibrarySnapshot library;
        QList<ClipRef> clips;
        clips.reserve(count);
        for (int i = 0; i < count; ++i) {
            Clip c = Clip::create(ClipKind::text, QString(),
                                  QStringLiteral("Stored note %1: please send the invoice for the project meeting to the "
                                                 "address we agreed on.")
                                      .arg(i),
                                  QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
            clips.append(makeClipRef(std::move(c)));
        }
        library.clips = ClipList(std::move(clips));
        library.preferences.captureApproved = true;
        library.preferences.onboardingCompleted = true;
        QVERIFY(store.wait(store.replaceLibrary(std::move(library))));
        QVERIFY(store.flush());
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
        test::endWithTest(m_app);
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
        // A new window gets the focus, unless Ondrel's window, still coming up, takes it after:
        // then the user clicks the probe's window, as done here.
        QElapsedTimer asked;
        if (!waitFor([&] {
                if (desktop.activeProcess() == m_probe.pid())
                    return true;
                if (!asked.isValid() || asked.elapsed() > 500) {
                    if (const auto window = desktop.windowTitled(m_probe.pid(), QStringLiteral("Probe"))) {
                        desktop.activate(*window);
                        asked.start();
                    }
                }
                return false;
            }))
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
        QVERIFY2(waitFor([&] { return libraryWindow(desktop).has_value(); }),
                 "no window titled Ondrel");
        const QString secret = QStringLiteral("copied before approval");
        QVERIFY(probeCopies(desktop, secret));
        terminate();
        const QByteArray library = libraryFile();
        QVERIFY2(!library.isEmpty(), "quitting wrote no library");
        QVERIFY(!library.contains(secret.toUtf8()));
        QVERIFY(library.contains("\"captureApproved\":false"));
    }

    // The library window carries Ondrel's icon for the window manager, the task bar and the
    // window switcher (the drawing the desktop entry names: a white ring on a rounded blue
    // tile), and the window class the desktop entry's StartupWMClass names.
    void theWindowCarriesTheApplicationIcon()
    {
        Desktop desktop;
        QVERIFY(launch());
        std::optional<xcb_window_t> window;
        QVERIFY2(waitFor([&] { return (window = libraryWindow(desktop)).has_value(); }),
                 "no window titled Ondrel");
        QImage icon;
        QVERIFY2(waitFor([&] { return !(icon = largestIcon(cardinals(*window, "_NET_WM_ICON"))).isNull(); }),
                 "the window has no icon");
        QVERIFY2(icon.width() >= 48, qPrintable(QString::number(icon.width())));
        const int size = icon.width();
        const QColor corner = icon.pixelColor(1, 1);
        const QColor middle = icon.pixelColor(size / 2, size / 2);
        const QColor ring = icon.pixelColor(size / 2 + size * 25 / 128, size / 2);
        QCOMPARE(corner.alpha(), 0); // outside the rounded tile
        QVERIFY2(middle.alpha() == 255 && middle.blue() > middle.red() + 100, qPrintable(middle.name(QColor::HexArgb)));
        QVERIFY2(ring.lightnessF() > 0.9, qPrintable(ring.name(QColor::HexArgb)));
        QCOMPARE(windowClass(*window).value(1), QStringLiteral("Ondrel"));
        terminate();
    }

    // On an approved library copies are saved while the window is open and after it was
    // closed: closing the window keeps the application running.
    void approvedLibraryCapturesAndOutlivesItsWindow()
    {
        seedApprovedLibrary();
        Desktop desktop;
        QVERIFY(launch());
        std::optional<xcb_window_t> window;
        QVERIFY2(waitFor([&] { return (window = libraryWindow(desktop)).has_value(); }),
                 "no window titled Ondrel");

        const QString first = QStringLiteral("copied with the library window open");
        QVERIFY(probeCopies(desktop, first));
        QVERIFY2(waitFor([&] { return savedBytes().contains(first.toUtf8()); }), "the copy was not saved");

        desktop.close(*window);
        QVERIFY2(waitFor([&] { return !libraryWindow(desktop); }),
                 "the window did not close");
        QCOMPARE(m_app.state(), QProcess::Running);

        const QString second = QStringLiteral("copied with the window closed");
        QVERIFY(probeCopies(desktop, second));
        QVERIFY2(waitFor([&] { return savedBytes().contains(second.toUtf8()); }), "the copy was not saved");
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
        QVERIFY2(waitFor([&] { return (window = libraryWindow(desktop)).has_value(); }),
                 "no window titled Ondrel");
        desktop.close(*window);
        QVERIFY2(waitFor([&] { return !libraryWindow(desktop); }),
                 "the window did not close");

        QProcess second;
        test::endWithTest(second);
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
        QVERIFY2(waitFor([&] { return libraryWindow(desktop).has_value(); }),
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
                     library = libraryWindow(desktop);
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

    // Twenty copies 150 ms apart into a library of 50,000 clips with the window open, then
    // kill -9 once they are saved (before library.json is rewritten): after a restart all
    // twenty are in the library, and a clean quit writes them into library.json.
    void twentyCopiesSurviveKill()
    {
        writeApprovedLibrary(50000);
        const QByteArray before = libraryFile();
        Desktop desktop;
        QVERIFY(launch());
        QVERIFY2(waitFor([&] { return libraryWindow(desktop).has_value(); }, 60000),
                 "no window titled Ondrel");

        // While the library loads only the last copy waits on the clipboard: one copy saved
        // first shows the library is open.
        QVERIFY(probeCopies(desktop, QStringLiteral("copied once the library is open")));
        QVERIFY2(waitFor([&] { return savedBytes().contains("copied once the library is open"); }, 60000),
                 "the library did not open");

        QStringList copies;
        QElapsedTimer clock;
        for (int i = 0; i < 20; ++i) {
            const QString text = QStringLiteral("burst copy %1 of twenty").arg(i + 1);
            if (i > 0) {
                while (clock.elapsed() < 150)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            clock.start();
            QVERIFY(probeCopies(desktop, text));
            copies.append(text);
        }
        QStringList missing;
        const bool allSaved = waitFor([&] {
            const QByteArray saved = savedBytes();
            missing.clear();
            for (const QString &t : std::as_const(copies)) {
                if (!saved.contains(t.toUtf8()))
                    missing.append(t);
            }
            return missing.isEmpty();
        });
        QVERIFY2(allSaved, qPrintable(QStringLiteral("not saved: ") + missing.join(QStringLiteral(", "))));
        ::kill(pid_t(m_app.processId()), SIGKILL);
        QVERIFY(m_app.waitForFinished(15000));
        QCOMPARE(m_app.exitStatus(), QProcess::CrashExit);

        QVERIFY(launch());
        QVERIFY2(waitFor([&] { return libraryWindow(desktop).has_value(); }, 60000),
                 "no window titled Ondrel after the restart");
        terminate();
        const QByteArray library = libraryFile();
        QVERIFY(library != before);
        for (const QString &text : std::as_const(copies))
            QVERIFY2(library.contains(text.toUtf8()), qPrintable(text));
        ClipStore reopened(libraryFolder());
        QCOMPARE(reopened.clips().size(), 50021);
    }
};

ONDREL_TEST(TestDesktopApplication)
#include "TestDesktopApplication.moc"
