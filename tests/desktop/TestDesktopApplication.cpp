#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "X11Desktop.h"
#include "store/ClipStore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
        QVERIFY2(waitFor([&] { return savedBytes().contains(first.toUtf8()); }), "the copy was not saved");

        desktop.close(*window);
        QVERIFY2(waitFor([&] { return !desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")); }),
                 "the window did not close");
        QCOMPARE(m_app.state(), QProcess::Running);

        const QString second = QStringLiteral("copied with the window closed");
        QVERIFY(probeCopies(desktop, second));
        QVERIFY2(waitFor([&] { return savedBytes().contains(second.toUtf8()); }), "the copy was not saved");
        QCOMPARE(m_app.state(), QProcess::Running);
        terminate();
        QVERIFY(libraryFile().contains(second.toUtf8()));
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
        QVERIFY2(waitFor([&] { return desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")).has_value(); }, 60000),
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
        QVERIFY2(waitFor([&] { return desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel")).has_value(); }, 60000),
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
