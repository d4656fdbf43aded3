#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "fake/FakeSystem.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11KeyInjector.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;

// Pasting into another application on the X server: a clip pasted through the runtime lands in
// the focused text field of a second process, also when Ondrel's own window was in front and
// when the hot key's Control and Super are still held down.
class TestDesktopPaste : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<X11KeyInjector> m_keys;
    std::unique_ptr<AppRuntime> m_runtime;
    HelperProcess m_field;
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
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_field.process().waitForReadyRead(10);
            readField();
            if (condition())
                return true;
        }
        return false;
    }

    bool fieldInFront()
    {
        const auto front = m_workspace->frontmostApplication();
        return front && front->pid == m_field.pid();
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
        AppRuntime::Setup setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {m_board.get(), m_workspace.get(), &m_secureInput};
        setup.keys = m_keys.get();
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        m_runtime->store().updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
        });
        m_runtime->setShowingOnboarding(false);
        QVERIFY(m_field.start(QStringLiteral(ONDREL_TEXT_FIELD), {}));
        QVERIFY(waitFor([this] { return fieldInFront(); }));
    }

    void cleanupTestCase()
    {
        m_field.stop();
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
        m_field.process().write("clear\n");
        QVERIFY(waitFor([this] { return m_fieldText.isEmpty(); }));
        const auto id = m_runtime->store()
                            .insert(Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"),
                                                 QStringLiteral("org.example.Editor")),
                                    false)
                            .id;
        QVERIFY(id);
        const Clip clip = *m_runtime->store().clip(*id);
        QVERIFY(waitFor([this] { return fieldInFront(); }));
        QCOMPARE(m_runtime->rememberPasteTarget()->pid, m_field.pid());

        // Ondrel's own window in front, as the quick panel is when a clip is chosen.
        QWidget own;
        own.setWindowTitle(QStringLiteral("Ondrel"));
        own.resize(200, 100);
        if (ownWindowInFront) {
            own.show();
            // Asked once it is mapped, so no activation of it is still on its way later.
            QVERIFY(QTest::qWaitForWindowExposed(&own));
            own.activateWindow();
            QVERIFY(waitFor([&] {
                const auto front = m_workspace->frontmostApplication();
                return front && front->pid == QCoreApplication::applicationPid();
            }));
        }
        if (modifiersHeld)
            QCOMPARE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+super")}), 0);

        m_runtime->paste(clip);
        const bool arrived = waitFor([&] { return m_fieldText == text; });
        if (modifiersHeld)
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+super")});
        QVERIFY2(arrived, qPrintable(QStringLiteral("the field holds: ") + m_fieldText + QStringLiteral("; toast: ")
                                     + m_runtime->store().toast()));
        QCOMPARE(m_runtime->store().clip(clip.id)->useCount, 1);
        QCOMPARE(m_runtime->store().toast(), QStringLiteral("Copied"));
        QVERIFY(fieldInFront());
    }
};

ONDREL_TEST(TestDesktopPaste)
#include "TestDesktopPaste.moc"
