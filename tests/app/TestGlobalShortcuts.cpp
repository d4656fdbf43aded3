#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "fake/FakeHotKeys.h"
#include "hotkeys/KeyMap.h"
#include "hotkeys/KeyboardService.h"
#include "hotkeys/ShortcutService.h"
#include "ui/SheetRouter.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using platform::KeyCombination;

namespace {

// The runtime's hot keys going through a keyboard service on an in-memory registrar.
struct KeyboardSteps : RecordingServices {
    platform::FakeHotKeyRegistrar registrar;
    KeyboardService keyboard{registrar};

    QStringList registerHotKeys(AppRuntime &runtime, const QList<Shortcut> &bindings,
                                std::function<void(const QString &)> fired) override
    {
        RecordingServices::registerHotKeys(runtime, bindings, fired);
        return keyboard.configure(bindings, std::move(fired));
    }
};

AppRuntime::Deps keyboardSetup(std::shared_ptr<KeyboardSteps> steps)
{
    AppRuntime::Deps setup;
    setup.services = std::move(steps);
    return setup;
}

KeyCombination combinationOf(const QString &id)
{
    for (const Shortcut &s : Shortcut::defaults())
        if (s.id == id)
            return *KeyMap::combination(s);
    return {};
}

} // namespace

// The runtime and the keyboard service together: what the desktop holds while registration is
// gated, presses reaching the actions, and how refused shortcuts are reported.
class TestGlobalShortcuts : public QObject {
    Q_OBJECT

    std::shared_ptr<KeyboardSteps> m_services;
    std::unique_ptr<RuntimeRig> m_rig;

private slots:
    void init()
    {
        m_services = std::make_shared<KeyboardSteps>();
        m_rig = std::make_unique<RuntimeRig>(RuntimeRig::Library::approved, keyboardSetup(m_services));
    }

    void cleanup()
    {
        m_rig.reset();
        m_services.reset();
    }

    // While onboarding runs, the first-run card shows or a recorder records, nothing is
    // grabbed, so another application can take our combinations; afterwards they come back.
    void gatingFreesTheCombinations_data()
    {
        QTest::addColumn<QString>("gate");
        QTest::newRow("onboarding incomplete") << QStringLiteral("onboarding");
        QTest::newRow("first-run card") << QStringLiteral("card");
        QTest::newRow("recorder") << QStringLiteral("recorder");
    }

    void gatingFreesTheCombinations()
    {
        QFETCH(QString, gate);
        AppRuntime &runtime = *m_rig->runtime;
        runtime.start();
        QCOMPARE(m_services->registrar.grabbed.size(), 19); // the defaults but the disabled one
        const KeyCombination recent0 = combinationOf(QStringLiteral("Recent 0"));

        if (gate == QLatin1String("onboarding"))
            m_rig->store->updatePreferences([](Preferences &p) { p.onboardingCompleted = false; });
        else if (gate == QLatin1String("card"))
            runtime.sheets().setShowingOnboarding(true);
        else
            runtime.shortcuts().beginShortcutRecording();
        runtime.shortcuts().applyShortcuts();
        QVERIFY(m_services->registrar.grabbed.isEmpty());
        // The recorder gets the press, not the action.
        QVERIFY(!m_services->registrar.press(recent0));

        if (gate == QLatin1String("onboarding"))
            m_rig->store->updatePreferences([](Preferences &p) { p.onboardingCompleted = true; });
        else if (gate == QLatin1String("card"))
            runtime.sheets().setShowingOnboarding(false);
        else
            runtime.shortcuts().endShortcutRecording();
        runtime.shortcuts().applyShortcuts();
        QCOMPARE(m_services->registrar.grabbed.size(), 19);
        QCOMPARE(m_rig->store->error(), QString());
    }

    // A press of Control-Super-0 copies the newest clip.
    void pressReachesTheAction()
    {
        for (const auto &[text, created] : {std::pair{QStringLiteral("newest"), 20.0}, std::pair{QStringLiteral("older"), 10.0}}) {
            Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
            clip.createdAt = Date(created);
            m_rig->store->insert(clip, false);
        }
        m_rig->runtime->start();
        QVERIFY(m_services->registrar.press(combinationOf(QStringLiteral("Recent 0"))));
        QCOMPARE(m_rig->board.contents().value(0).data, QByteArrayLiteral("newest"));
    }

    // Invalid shortcuts and shortcuts whose combination is taken are told apart, and each
    // report is raised when its set of shortcuts changes, not on every application.
    void refusalsAreReportedOncePerChange()
    {
        AppRuntime &runtime = *m_rig->runtime;
        ClipStore &store = *m_rig->store;
        m_services->registrar.taken = {combinationOf(QStringLiteral("Shelf"))};
        store.updatePreferences([](Preferences &p) {
            p.shortcuts.append(Shortcut(QStringLiteral("Imported"), 200, Shortcut::kCommand, true));
            p.shortcuts.append(Shortcut(QStringLiteral("Shifty"), 9, Shortcut::kShift, true));
        });
        runtime.shortcuts().applyShortcuts();
        QCOMPARE(store.error(), QStringLiteral("These shortcuts are invalid: Imported, Shifty\n"
                                               "These shortcuts are already in use: Shelf"));
        store.clearError();
        runtime.shortcuts().applyShortcuts();
        QCOMPARE(store.error(), QString());
        // A recorder in between does not count as a change.
        runtime.shortcuts().beginShortcutRecording();
        runtime.shortcuts().endShortcutRecording();
        QCOMPARE(store.error(), QString());

        // Another combination is taken as well (found when the hot keys are grabbed anew after
        // a recorder): only the changed report is raised.
        m_services->registrar.taken.append(combinationOf(QStringLiteral("Quick Paste")));
        runtime.shortcuts().beginShortcutRecording();
        runtime.shortcuts().endShortcutRecording();
        QCOMPARE(store.error(), QStringLiteral("These shortcuts are already in use: Quick Paste, Shelf"));
        store.clearError();
        // The taken ones are freed: they are registered and nothing is reported; taken again
        // later: reported again.
        m_services->registrar.taken.clear();
        runtime.shortcuts().applyShortcuts();
        QCOMPARE(store.error(), QString());
        QVERIFY(m_services->keyboard.registrations().contains(QStringLiteral("Shelf")));
        m_services->registrar.taken = {combinationOf(QStringLiteral("Shelf"))};
        runtime.shortcuts().beginShortcutRecording();
        runtime.shortcuts().endShortcutRecording();
        QCOMPARE(store.error(), QStringLiteral("These shortcuts are already in use: Shelf"));
    }
};

ONDREL_TEST(TestGlobalShortcuts)
#include "TestGlobalShortcuts.moc"
