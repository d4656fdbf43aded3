/*
 * Drives a real runtime's paste path against helper processes on a live X server and judges the
 * outcome by what those processes print, by the frontmost window and by the store's toast. Each
 * test stores a clip, puts the intended window in front, has the paste service remember it, covers
 * it with a window of this process where the case asks for it, and only then pastes. Remembering
 * must come before covering, or the test's own window would be the one in front. Waiting is done
 * in loops that keep this process's event loop turning, because it owns the clipboard that the
 * helpers read. The runtime, the first helper and the platform objects are shared by all tests.
 */
#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "fake/FakeSystem.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11KeyInjector.h"
#include "paste/PasteService.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "ui/SheetRouter.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstring>

using namespace ondrel;
using namespace ondrel::platform;

// Pasting into another application on the X server: a clip pasted through the runtime lands in
// the focused text field of a second process, also when Ondrel's own window was in front and
// when the hot key's Control and Super are still held down.
class TestDesktopPaste : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    // The runtime is given raw pointers to the board, the workspace, the secure input and the key
    // injector. They are declared before it so that it is destroyed first even if
    // cleanupTestCase() has not run.
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<X11KeyInjector> m_keys;
    std::unique_ptr<AppRuntime> m_runtime;
    HelperProcess m_field;
    // Bytes received but not yet ended by a newline; readField() takes whole lines off the front
    // and leaves a partial one for the next call.
    QByteArray m_output;
    QString m_fieldText;

    // Reads what the text field reported so far; its last "text" line is what it holds.
    void readField()
    {
        m_output += m_field.process().readAllStandardOutput();
        qsizetype end;
        while ((end = m_output.indexOf('\n')) >= 0) {
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            // The tag and its tab are five bytes, so "text\tabc" sets the text to "abc" and a bare
            // "text\t" sets it to empty. Lines of other kinds are dropped.
            if (line.startsWith("text\t"))
                m_fieldText = QString::fromUtf8(line.mid(5));
        }
    }

    // Turns the event loop (this process serves the clipboard the field reads) until the
    // condition holds, within a generous bound.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            // One round takes up to 20 ms of events and then up to 10 ms waiting for the helper's
            // output. Blocking on the output alone would leave its clipboard request unanswered,
            // and the paste could not finish.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_field.process().waitForReadyRead(10);
            readField();
            // Tested after the read, so the condition sees the newest text within the same round.
            if (condition())
                return true;
        }
        return false;
    }

    bool fieldInFront()
    {
        const auto front = m_workspace->frontmostApplication();
        // Compares process ids only, so another window of the same process would count as well.
        return front && front->pid == m_field.pid();
    }

    // Ondrel's own window in front, as the quick panel is when a clip is chosen.
    bool bringForward(QWidget &own)
    {
        own.setWindowTitle(QStringLiteral("Ondrel"));
        own.resize(200, 100);
        own.show();
        // Asked once it is mapped, so no activation of it is still on its way later.
        if (!QTest::qWaitForWindowExposed(&own))
            return false;
        own.activateWindow();
        return waitFor([&] {
            const auto front = m_workspace->frontmostApplication();
            return front && front->pid == QCoreApplication::applicationPid();
        });
    }

    // A text clip in the library.
    Clip storedText(const QString &text)
    {
        const auto id = m_runtime->store()
                            .insert(Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"),
                                                 QStringLiteral("org.example.Editor")),
                                    false)
                            .id;
        // Reads the clip back from the store, so the caller gets it as stored. Without an id from
        // the insert it returns a default clip, which callers detect by its null id.
        return id ? *m_runtime->store().clip(*id) : Clip();
    }

    // The windows the window manager manages now.
    static QList<quint64> managedWindows()
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return {};
        xcb_connection_t *connection = x11->connection();
        const char *name = "_NET_CLIENT_LIST";
        // The 1 asks only for an atom that already exists. If no client has ever named it, the
        // reply carries atom 0, the property request then fails, and the list comes back empty.
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
        if (!atom)
            return {};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The limit of 4096 counts 32-bit units, so up to 4096 windows are read. The value length
        // below is in bytes: 12 bytes make 3 window ids.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        free(atom);
        QList<quint64> windows;
        if (reply) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                windows.append(ids[i]);
            free(reply);
        }
        return windows;
    }

    static int xdotool(const QStringList &arguments)
    {
        return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{});
        m_keys = std::make_unique<X11KeyInjector>();
        QVERIFY(m_keys->isAvailable());
        AppRuntime::Deps setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {m_board.get(), m_workspace.get(), &m_secureInput};
        setup.keys = m_keys.get();
        // start() is not called in this class; the tests name the paste target themselves through
        // rememberPasteTarget().
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        m_runtime->store().updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
        });
        m_runtime->sheets().setShowingOnboarding(false);
        QVERIFY(m_field.start(QStringLiteral(ONDREL_TEXT_FIELD), {}));
        QVERIFY(waitFor([this] { return fieldInFront(); }));
    }

    void cleanupTestCase()
    {
        m_field.stop();
        // The runtime goes before the key injector, to which it holds a plain pointer.
        m_runtime.reset();
        m_keys.reset();
    }

    void pastedIntoTheFocusedField_data()
    {
        QTest::addColumn<bool>("ownWindowInFront");
        QTest::addColumn<bool>("modifiersHeld");
        QTest::addColumn<QString>("text");
        QTest::newRow("the field's window in front") << false << false << QStringLiteral("pasted straight in");
        QTest::newRow("Ondrel's window in front") << true << false << QStringLiteral("brought back and pasted");
        QTest::newRow("Control and Super still held") << true << true << QStringLiteral("pasted despite the hot key");
    }

    void pastedIntoTheFocusedField()
    {
        QFETCH(bool, ownWindowInFront);
        QFETCH(bool, modifiersHeld);
        QFETCH(QString, text);
        // The helper lives through all rows, so the previous row's text has to go before the new
        // one can prove anything.
        m_field.process().write("clear\n");
        QVERIFY(waitFor([this] { return m_fieldText.isEmpty(); }));
        const Clip clip = storedText(text);
        QVERIFY(!clip.id.isNull());
        QVERIFY(waitFor([this] { return fieldInFront(); }));
        // Taken while the field is still in front; the window shown next would otherwise be the
        // frontmost one.
        QCOMPARE(m_runtime->paste().rememberPasteTarget()->pid, m_field.pid());

        QWidget own;
        if (ownWindowInFront)
            QVERIFY(bringForward(own));
        if (modifiersHeld)
            QCOMPARE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+super")}), 0);

        m_runtime->paste().paste(clip);
        // Kept in a variable rather than verified at once: a failing check returns from the test,
        // and Control and Super would stay pressed on the X server for whatever runs next.
        const bool arrived = waitFor([&] { return m_fieldText == text; });
        if (modifiersHeld)
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+super")});
        QVERIFY2(arrived, qPrintable(QStringLiteral("the field holds: ") + m_fieldText + QStringLiteral("; toast: ")
                                     + m_runtime->store().toast()));
        // Each row stores a different text, so its clip starts unused and one paste makes the
        // count 1.
        QCOMPARE(m_runtime->store().clip(clip.id)->useCount, 1);
        QCOMPARE(m_runtime->store().toast(), QStringLiteral("Copied"));
        QVERIFY(fieldInFront());
    }

    // Two windows of one application: the paste goes to the one the user was working in, not
    // to the other, also when the target window has gone and the window manager brings the
    // other one forward in its place.
    void pastedIntoTheWindowThatWasActive_data()
    {
        QTest::addColumn<bool>("targetCloses");
        QTest::newRow("the other window still open") << false;
        QTest::newRow("the target window closed meanwhile") << true;
    }

    void pastedIntoTheWindowThatWasActive()
    {
        QFETCH(bool, targetCloses);
        HelperProcess two;
        QVERIFY(two.start(QStringLiteral(ONDREL_TEXT_FIELD), {QStringLiteral("two")}));
        QByteArray output;
        // Keyed by the first tab-separated field: "windows\t12\t34" is kept as "windows" with the
        // values 12 and 34, and a later line of the same kind replaces it.
        QHash<QByteArray, QList<QByteArray>> last; // the last line of each kind
        const auto waitTwo = [&](auto condition) {
            QDeadlineTimer deadline(15000);
            while (!deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                two.process().waitForReadyRead(10);
                output += two.process().readAllStandardOutput();
                qsizetype end;
                while ((end = output.indexOf('\n')) >= 0) {
                    const QList<QByteArray> fields = output.left(end).split('\t');
                    output.remove(0, end + 1);
                    last[fields.first()] = fields.mid(1);
                }
                if (condition())
                    return true;
            }
            return false;
        };
        // A kind not reported yet gives an empty string. "text" is what the first window holds,
        // "second" what the second one holds.
        const auto text = [&](const QByteArray &kind) { return QString::fromUtf8(last.value(kind).value(0)); };
        two.process().write("windows\n");
        QVERIFY(waitTwo([&] { return last.contains("windows"); }));
        const quint64 firstWindow = last.value("windows").value(0).toULongLong();
        const quint64 secondWindow = last.value("windows").value(1).toULongLong();
        // A missing or unreadable number converts to 0, which frontWindow() also returns when
        // nothing is in front; ruling it out here keeps the later comparisons meaningful.
        QVERIFY(firstWindow != 0 && secondWindow != 0);
        const auto frontWindow = [&] {
            const auto front = m_workspace->frontmostApplication();
            return front ? front->window : 0;
        };

        // The user works in the first window, then in the second, and opens the panel there.
        QVERIFY(m_workspace->activate({two.pid(), QString(), QString(), firstWindow}));
        // Each activation is awaited before the next is requested, so the second window is certain
        // to be the last active one.
        QVERIFY(waitTwo([&] { return frontWindow() == firstWindow; }));
        QVERIFY(m_workspace->activate({two.pid(), QString(), QString(), secondWindow}));
        QVERIFY(waitTwo([&] { return frontWindow() == secondWindow; }));
        // Both windows share one process id, so only the window id can tell whether the right one
        // was remembered.
        QCOMPARE(m_runtime->paste().rememberPasteTarget()->window, secondWindow);
        QWidget own;
        QVERIFY(bringForward(own));
        if (targetCloses) {
            two.process().write("close second\n");
            // The paste must not begin until the window manager has let go of the window, or the
            // target could still be found and activated.
            QVERIFY(waitTwo([&] { return !managedWindows().contains(secondWindow); }));
        }

        const QString pasted = targetCloses ? QStringLiteral("for a window that has gone") : QStringLiteral("for the second window");
        const Clip clip = storedText(pasted);
        QVERIFY(!clip.id.isNull());
        m_runtime->paste().paste(clip);
        if (targetCloses) {
            QVERIFY2(waitTwo([&] {
                         return m_runtime->store().toast() == QStringLiteral("Copied · the destination app didn’t become active");
                     }),
                     qPrintable(QStringLiteral("toast: ") + m_runtime->store().toast() + QStringLiteral("; first window: ")
                                + text("text")));
        } else {
            QVERIFY2(waitTwo([&] { return text("second") == pasted; }),
                     qPrintable(QStringLiteral("second window: ") + text("second") + QStringLiteral("; first window: ")
                                + text("text") + QStringLiteral("; toast: ") + m_runtime->store().toast()));
            QCOMPARE(m_runtime->store().toast(), QStringLiteral("Copied"));
        }
        // Time for a stray Ctrl+V to show in the other window.
        QTest::qWait(300);
        // The wait above turns the event loop but does not read the helper's output. A condition
        // that is true at once makes this a single round, which collects any line that arrived
        // meanwhile.
        waitTwo([] { return true; });
        QCOMPARE(text("text"), QString());
    }
};

ONDREL_TEST(TestDesktopPaste)
#include "TestDesktopPaste.moc"
