#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "fake/FakeKeyInjector.h"
#include "hotkeys/ShortcutDispatch.h"
#include "hotkeys/ShortcutService.h"
#include "panel/PanelService.h"
#include "paste/PasteIntoApplication.h"
#include "paste/PasteService.h"
#include "runtime/AppRuntime.h"
#include "ui/SheetRouter.h"

#include <QPointer>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace ondrel;
using namespace ondrel::test;
using platform::RunningApplication;

namespace {

// Main-loop delays that run only when the test moves the time on.
class ManualTimer {
public:
    std::function<void(int, QObject *, std::function<void()>)> function()
    {
        return [this](int ms, QObject *context, std::function<void()> step) { at(m_now + ms, context, std::move(step)); };
    }
    void at(int due, QObject *context, std::function<void()> step)
    {
        m_services.push_back({due, m_order++, context, std::move(step)});
    }
    // Runs every step due up to `time`, in order, including steps they add.
    void advanceTo(int time)
    {
        for (;;) {
            auto next = std::min_element(m_services.begin(), m_services.end(), [](const Step &a, const Step &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == m_services.end() || next->due > time)
                break;
            Step step = std::move(*next);
            m_services.erase(next);
            m_now = step.due;
            if (step.context)
                step.step();
        }
        m_now = time;
    }
    int now() const { return m_now; }

private:
    struct Step {
        int due;
        int order;
        QPointer<QObject> context;
        std::function<void()> step;
    };
    std::vector<Step> m_services;
    int m_now = 0;
    int m_order = 0;
};

const RunningApplication kEditor{100, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 1600};
const RunningApplication kBrowser{200, QStringLiteral("firefox-esr"), QStringLiteral("Firefox"), 3200};

RunningApplication ownApplication()
{
    return {QCoreApplication::applicationPid(), QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"), 4000};
}

const QString kPasteKeys = QStringLiteral("combination 76/2");

// The runtime on fakes, with a key injector and the paste's delays under the test's control.
struct PasteRig {
    PasteRig() : rig(RuntimeRig::Library::approved, setup()) {}

    AppRuntime::Deps setup()
    {
        AppRuntime::Deps s;
        s.keys = &keys;
        s.pasteTimer = timer.function();
        return s;
    }
    Clip storedText(const QString &text)
    {
        const auto id = rig.store->insert(Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"),
                                                       QStringLiteral("org.example.Editor")),
                                          false)
                            .id;
        return *rig.store->clip(*id);
    }
    int useCount(const Clip &clip) const { return rig.store->clip(clip.id)->useCount; }

    platform::FakeKeyInjector keys;
    ManualTimer timer;
    RuntimeRig rig;
};

} // namespace

// Pasting into the application the user was working in: which application that is, and each way
// the paste can end, with the toast the user sees.
class TestRuntimePaste : public QObject {
    Q_OBJECT
private slots:
    // The target is the frontmost application when it can take a paste, else the one remembered
    // while it still runs. Ondrel's own activation is no target and never replaces it.
    void rememberedTarget_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<bool>("browserQuits");
        QTest::addColumn<bool>("expectBrowser");
        QTest::addColumn<bool>("expectEditor");
        QTest::newRow("another application in front replaces the remembered one") << QStringLiteral("editor") << false << false << true;
        QTest::newRow("Ondrel in front keeps the remembered one") << QStringLiteral("own") << false << true << false;
        QTest::newRow("no active window keeps the remembered one") << QStringLiteral("none") << false << true << false;
        QTest::newRow("the remembered application quit") << QStringLiteral("own") << true << false << false;
    }

    void rememberedTarget()
    {
        QFETCH(QString, front);
        QFETCH(bool, browserQuits);
        QFETCH(bool, expectBrowser);
        QFETCH(bool, expectEditor);
        PasteRig p;
        AppRuntime &runtime = *p.rig.runtime;
        runtime.start();
        p.rig.workspace.setFrontmost(kBrowser);
        QTRY_COMPARE(runtime.paste().lastExternalApp(), std::optional(kBrowser));
        const RunningApplication own = ownApplication();
        p.rig.workspace.setFrontmost(own);
        QTRY_COMPARE(runtime.paste().lastActiveApp(), std::optional(own));
        QCOMPARE(runtime.paste().lastExternalApp(), std::optional(kBrowser));

        if (front == QLatin1String("editor"))
            p.rig.workspace.setFrontmost(kEditor);
        else if (front == QLatin1String("none"))
            p.rig.workspace.setFrontmost(std::nullopt);
        if (browserQuits)
            p.rig.workspace.setTerminated(kBrowser.pid);

        const auto expected = expectBrowser ? std::optional(kBrowser) : expectEditor ? std::optional(kEditor) : std::nullopt;
        QCOMPARE(runtime.paste().rememberPasteTarget(), expected);
        QCOMPARE(runtime.paste().lastExternalApp(), expected);
    }

    // The six ways a paste ends. The panel (its settings sheet standing for it here) stays open
    // only when no keys can be sent; a write that failed stops before anything else.
    void outcomes_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("keysAvailable");
        QTest::addColumn<bool>("editorQuits");
        QTest::addColumn<bool>("activationWorks");
        QTest::addColumn<bool>("secureInput");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("panelCloses");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<bool>("sendsKeys");
        QTest::newRow("write failed") << true << true << false << true << false << QString() << false << false << false;
        QTest::newRow("no trust") << false << false << false << true << false
                                  << QStringLiteral("Copied · allow Accessibility for direct paste") << false << false << false;
        QTest::newRow("no target: the remembered application quit")
            << false << true << true << true << false << QStringLiteral("Copied · switch to an app to paste") << true << false << false;
        QTest::newRow("target not frontmost in time")
            << false << true << false << false << false << QStringLiteral("Copied · the destination app didn’t become active") << true
            << true << false;
        QTest::newRow("pasted") << false << true << false << true << false << QStringLiteral("Copied") << true << true << true;
        QTest::newRow("secure input") << false << true << false << true << true << QStringLiteral("Copied") << true << true << false;
    }

    void outcomes()
    {
        QFETCH(bool, writeFails);
        QFETCH(bool, keysAvailable);
        QFETCH(bool, editorQuits);
        QFETCH(bool, activationWorks);
        QFETCH(bool, secureInput);
        QFETCH(QString, toast);
        QFETCH(bool, panelCloses);
        QFETCH(bool, activates);
        QFETCH(bool, sendsKeys);
        PasteRig p;
        AppRuntime &runtime = *p.rig.runtime;
        const Clip clip = p.storedText(QStringLiteral("the clip"));
        // The editor was in front when the panel opened; the panel has the focus now.
        QCOMPARE(runtime.paste().rememberPasteTarget(), std::optional(kEditor));
        p.rig.workspace.setFrontmost(ownApplication());
        runtime.sheets().setPanelSettings(true);
        QList<bool> closingForPaste;
        QObject listener;
        connect(&runtime.sheets(), &SheetRouter::panelSettingsChanged, &listener,
                [&] { closingForPaste.append(runtime.panel().closingForPaste()); });

        p.keys.available = keysAvailable;
        p.rig.workspace.setActivationWorks(activationWorks);
        p.rig.secureInput.active = secureInput;
        if (editorQuits)
            p.rig.workspace.setTerminated(kEditor.pid);
        if (writeFails)
            p.rig.board.refuseNextWrite();

        runtime.paste().paste(clip);
        // Nothing is pressed before the target had its time to come forward.
        p.timer.advanceTo(PasteIntoApplication::kMinimumWaitMs - 1);
        QCOMPARE(p.keys.log, QStringList());
        p.timer.advanceTo(PasteIntoApplication::kActivationBoundMs + 1);

        QCOMPARE(p.rig.store->toast(), toast);
        QCOMPARE(p.rig.store->error().isEmpty(), !writeFails);
        QCOMPARE(p.useCount(clip), writeFails ? 0 : 1);
        QCOMPARE(runtime.sheets().panelSettings(), !panelCloses);
        QCOMPARE(closingForPaste, panelCloses ? QList<bool>{true} : QList<bool>{});
        QVERIFY(!runtime.panel().closingForPaste());
        QCOMPARE(p.rig.workspace.activations(), activates ? QList<RunningApplication>{kEditor} : QList<RunningApplication>{});
        QCOMPARE(p.keys.log, sendsKeys ? QStringList{kPasteKeys} : QStringList());
    }

    // The keys go out at the minimum wait when the target is already in front, else as soon as
    // its activation is reported, and never after the bound. Another window of the target's
    // process (a dialog) in front is not the target.
    void waitForTheTarget_data()
    {
        QTest::addColumn<QString>("activations"); // "<ms>:<editor|dialog>" in order
        QTest::addColumn<int>("sentAt");          // -1: never
        const int minimum = PasteIntoApplication::kMinimumWaitMs;
        const int bound = PasteIntoApplication::kActivationBoundMs;
        QTest::newRow("activated before the minimum") << QStringLiteral("20:editor") << minimum;
        QTest::newRow("activated after the minimum") << QStringLiteral("400:editor") << 400;
        QTest::newRow("activated just before the bound") << QStringLiteral("%1:editor").arg(bound - 1) << bound - 1;
        QTest::newRow("activated after the bound") << QStringLiteral("%1:editor").arg(bound + 50) << -1;
        QTest::newRow("another window of the target in front") << QStringLiteral("20:dialog") << -1;
        // A switch between windows of one application is no activation: the bound finds it.
        QTest::newRow("another window first, then the target's")
            << QStringLiteral("20:dialog 400:editor") << bound;
    }

    void waitForTheTarget()
    {
        QFETCH(QString, activations);
        QFETCH(int, sentAt);
        PasteRig p;
        AppRuntime &runtime = *p.rig.runtime;
        const Clip clip = p.storedText(QStringLiteral("the clip"));
        QCOMPARE(runtime.paste().rememberPasteTarget(), std::optional(kEditor));
        p.rig.workspace.setFrontmost(ownApplication());
        // The window manager takes its time: the request itself changes nothing.
        p.rig.workspace.setActivationWorks(false);
        RunningApplication dialog = kEditor;
        dialog.window = kEditor.window + 1;
        for (const QString &activation : activations.split(u' ')) {
            const RunningApplication front = activation.endsWith(QLatin1String("dialog")) ? dialog : kEditor;
            p.timer.at(activation.section(u':', 0, 0).toInt(), &runtime, [&p, front] { p.rig.workspace.setFrontmost(front); });
        }

        runtime.paste().paste(clip);
        int firstSent = -1;
        for (int t = 0; t <= PasteIntoApplication::kActivationBoundMs + 100 && firstSent < 0; ++t) {
            p.timer.advanceTo(t);
            if (!p.keys.log.isEmpty())
                firstSent = t;
        }
        p.timer.advanceTo(PasteIntoApplication::kActivationBoundMs + 200);
        QCOMPARE(firstSent, sentAt);
        QCOMPARE(p.keys.log, sentAt >= 0 ? QStringList{kPasteKeys} : QStringList());
        QCOMPARE(p.rig.store->toast(), sentAt >= 0 ? QStringLiteral("Copied")
                                                   : QStringLiteral("Copied · the destination app didn’t become active"));
    }

    // A second paste while the first still waits replaces it: one Ctrl+V, into the second target.
    void newerPasteReplacesAWaitingOne()
    {
        PasteRig p;
        AppRuntime &runtime = *p.rig.runtime;
        const Clip first = p.storedText(QStringLiteral("first"));
        const Clip second = p.storedText(QStringLiteral("second"));
        runtime.paste().rememberPasteTarget();
        p.rig.workspace.setFrontmost(ownApplication());
        p.rig.workspace.setActivationWorks(false);
        runtime.paste().paste(first);
        p.timer.advanceTo(100);
        p.rig.workspace.setFrontmost(kBrowser);
        runtime.paste().paste(second);
        p.timer.advanceTo(5000);
        QCOMPARE(p.keys.log, QStringList{kPasteKeys});
        QCOMPARE(p.rig.workspace.activations(), (QList<RunningApplication>{kEditor, kBrowser}));
        QCOMPARE(p.rig.store->toast(), QStringLiteral("Copied"));
        QCOMPARE(p.useCount(second), 1);
    }

    // The clip shortcuts copy once and then paste for real; a copy that failed pastes nothing.
    void shortcutsPaste_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("copied") << false;
        QTest::newRow("write failed") << true;
    }

    void shortcutsPaste()
    {
        QFETCH(bool, writeFails);
        PasteRig p;
        AppRuntime &runtime = *p.rig.runtime;
        const Clip clip = p.storedText(QStringLiteral("newest"));
        if (writeFails)
            p.rig.board.refuseNextWrite();
        // The editor is in front as the hot key fires.
        runtime.shortcuts().dispatch().run(QStringLiteral("Recent 0"));
        p.timer.advanceTo(PasteIntoApplication::kActivationBoundMs + 1);
        // Written once: the paste does not copy the clip again.
        QCOMPARE(p.rig.board.writes(), 1);
        QCOMPARE(p.useCount(clip), writeFails ? 0 : 1);
        QCOMPARE(runtime.paste().lastExternalApp(), std::optional(kEditor));
        QCOMPARE(p.rig.workspace.activations(), writeFails ? QList<RunningApplication>{} : QList<RunningApplication>{kEditor});
        QCOMPARE(p.keys.log, writeFails ? QStringList() : QStringList{kPasteKeys});
    }
};

ONDREL_TEST(TestRuntimePaste)
#include "TestRuntimePaste.moc"
