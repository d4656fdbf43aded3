#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11KeyInjector.h"
#include "linux/X11KeyObserver.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeSteps.h"
#include "store/ClipStore.h"
#include "triggers/InlineTriggers.h"
#include "util/Clock.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// The runtime's inline triggers, on the X server.
struct X11Steps : RuntimeSteps {
    InlineTriggers *triggers = nullptr;
    bool configureInline(AppRuntime &, bool enabled,
                         std::function<std::optional<QString>(const QString &)> expansion) override
    {
        return triggers->configure(enabled, std::move(expansion));
    }
};

// The server's whole keyboard mapping, read on a connection of its own.
QList<quint32> keyboardMapping()
{
    QList<quint32> syms;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    if (auto *reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr)) {
        const xcb_keysym_t *data = xcb_get_keyboard_mapping_keysyms(reply);
        syms.append(reply->keysyms_per_keycode);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(reply); ++i)
            syms.append(data[i]);
        free(reply);
    }
    xcb_disconnect(c);
    return syms;
}

} // namespace

// Typing a trigger into another application's text field with synthetic keys (as the user's
// keyboard would): the trigger is replaced by the clip's text, characters the layout lacks
// included; nothing happens in an ignored application, while paused, or after a pause of more
// than 3 seconds; the replacement never expands again; the keyboard mapping is as before.
class TestDesktopInlineTriggers : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    FakePasteboard m_board;
    FakeSecureInput m_secureInput;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    std::unique_ptr<X11KeyObserver> m_observer;
    std::unique_ptr<X11KeyInjector> m_injector;
    std::unique_ptr<InlineTriggers> m_triggers;
    std::shared_ptr<X11Steps> m_steps = std::make_shared<X11Steps>();
    std::unique_ptr<AppRuntime> m_runtime;
    HelperProcess m_field;
    QString m_fieldText;
    QString m_fieldIdentifier;
    QList<quint32> m_mappingBefore;
    QString m_xdotool;

    void readField()
    {
        QProcess &process = m_field.process();
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).chopped(1);
            if (line.startsWith(QLatin1String("text ")))
                m_fieldText = line.mid(5);
        }
    }
    bool fieldShows(const QString &text)
    {
        return QTest::qWaitFor([&] {
            m_field.process().waitForReadyRead(10);
            readField();
            return m_fieldText == text;
        }, 20000);
    }
    void type(const QString &text)
    {
        QCOMPARE(QProcess::execute(m_xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}), 0);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (m_xdotool.isEmpty())
            QSKIP("needs xdotool");
        m_mappingBefore = keyboardMapping();
        QVERIFY(!m_mappingBefore.isEmpty());

        QVERIFY(m_field.start(QStringLiteral(ONDREL_LINE_EDIT), {}));
        {
            // The workspace that serves the test is made once the field is active, so that no
            // activation of it arrives (and empties the kept text) while a row types.
            LinuxWorkspace waiting(QStringList{});
            QVERIFY(QTest::qWaitFor([&] {
                const auto front = waiting.frontmostApplication();
                return front && front->pid == m_field.pid();
            }, 20000));
        }
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{});

        m_observer = std::make_unique<X11KeyObserver>();
        m_injector = std::make_unique<X11KeyInjector>();
        QVERIFY(m_injector->isAvailable());
        AppRuntime::Setup setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {&m_board, m_workspace.get(), &m_secureInput};
        setup.steps = m_steps;
        setup.keys = m_injector.get();
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        ClipStore &store = m_runtime->store();
        m_triggers = std::make_unique<InlineTriggers>(InlineTriggers::Setup{
            m_observer.get(), m_injector.get(), m_workspace.get(), &m_secureInput,
            [&store]() -> const Preferences & { return store.snapshot().preferences; }});
        m_steps->triggers = m_triggers.get();
        store.updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
            p.inlineEnabled = true;
        });
        m_runtime->setShowingOnboarding(false);
        for (const auto &[trigger, text] : {std::pair{QStringLiteral(";sig"), QStringLiteral("Best regards")},
                                            std::pair{QStringLiteral(";uni"), QStringLiteral("caf\u00e9 \u2192 \u00fcber")},
                                            std::pair{QStringLiteral(";loop"), QStringLiteral("Ab;loop")}}) {
            Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QString());
            clip.trigger = trigger;
            store.insert(clip, false);
        }
        m_runtime->applyShortcuts();
        QCOMPARE(store.toast(), QString());
        QVERIFY(m_triggers->isOn());
    }

    void cleanupTestCase()
    {
        m_runtime.reset();
        m_triggers.reset();
        m_observer.reset();
        m_injector.reset();
        m_field.stop();
    }

    void init()
    {
        m_field.process().write("clear\n");
        QVERIFY(fieldShows(QString()));
    }

    void typing_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("result");
        QTest::newRow("replaced") << QStringLiteral("hello;si") << QStringLiteral("g") << QString() << QStringLiteral("helloBest regards");
        QTest::newRow("characters the layout lacks") << QStringLiteral("hello;un") << QStringLiteral("i") << QString()
                                                     << QStringLiteral("hellocaf\u00e9 \u2192 \u00fcber");
        QTest::newRow("the replacement never expands again") << QStringLiteral("hello;loo") << QStringLiteral("p") << QString()
                                                             << QStringLiteral("helloAb;loop");
        QTest::newRow("ignored application") << QStringLiteral("hello;si") << QStringLiteral("g") << QStringLiteral("ignored")
                                             << QStringLiteral("hello;sig");
        QTest::newRow("paused") << QStringLiteral("hello;si") << QStringLiteral("g") << QStringLiteral("paused") << QStringLiteral("hello;sig");
        QTest::newRow("more than 3 s before the last key") << QStringLiteral("hello;si") << QStringLiteral("g") << QStringLiteral("idle")
                                                           << QStringLiteral("hello;sig");
    }

    void typing()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, condition);
        QFETCH(QString, result);
        ClipStore &store = m_runtime->store();
        const auto front = m_workspace->frontmostApplication();
        QVERIFY(front && front->pid == m_field.pid());
        m_fieldIdentifier = front->identifier;
        store.updatePreferences([&](Preferences &p) {
            p.paused = condition == QLatin1String("paused");
            p.ignoredApps.removeAll(m_fieldIdentifier);
            if (condition == QLatin1String("ignored"))
                p.ignoredApps.append(m_fieldIdentifier);
        });
        Clock::Override clock(Date(1000));
        QSignalSpy replaced(m_triggers.get(), &InlineTriggers::replaced);
        // Every key is seen here too, later than the field sees it: each step waits for both.
        QSignalSpy seen(m_observer.get(), &KeyObserver::keyPressed);
        QCOMPARE(QProcess::execute(m_xdotool, {QStringLiteral("key"), QStringLiteral("Escape")}), 0);

        type(first);
        QVERIFY(fieldShows(first));
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 1 + first.size(); }, 20000));
        const QString kept = condition == QLatin1String("paused") || condition == QLatin1String("ignored") ? QString() : first;
        QVERIFY2(QTest::qWaitFor([&] { return m_triggers->buffer() == kept; }, 20000),
                 qPrintable(QStringLiteral("kept: ") + m_triggers->buffer()));
        if (condition == QLatin1String("idle"))
            clock.advance(3.5);
        type(last);
        QVERIFY(QTest::qWaitFor([&] { return seen.size() >= 1 + first.size() + last.size(); }, 20000));
        QVERIFY(fieldShows(result));
        // Settled: the quiet time is over and every lent key code is given back.
        QVERIFY(QTest::qWaitFor([&] { return !m_triggers->isInjecting() && keyboardMapping() == m_mappingBefore; }, 20000));
        readField();
        QCOMPARE(m_fieldText, result);
        QCOMPARE(replaced.size(), condition.isEmpty() ? 1 : 0);
    }
};

ONDREL_TEST(TestDesktopInlineTriggers)
#include "TestDesktopInlineTriggers.moc"
