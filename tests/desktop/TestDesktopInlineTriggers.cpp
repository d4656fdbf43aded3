#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "hotkeys/ShortcutService.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11KeyInjector.h"
#include "linux/X11KeyObserver.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
#include "store/ClipStore.h"
#include "triggers/InlineTriggers.h"
#include "triggers/TriggerService.h"
#include "ui/SheetRouter.h"
#include "util/Clock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// The runtime's inline triggers, on the X server.
struct X11Steps : RuntimeServices {
    InlineTriggers *triggers = nullptr;
    bool configureInline(AppRuntime &, bool enabled,
                         std::function<std::optional<QString>(const QString &)> expansion) override
    {
        return triggers->configure(enabled, std::move(expansion));
    }
};

// The X11 injector, with a look at every chunk it types: the tests count them, time them and
// act between two of them.
class WatchedInjector final : public KeyInjector {
public:
    explicit WatchedInjector(KeyInjector &real) : m_real(real) {}
    bool isAvailable() const override { return m_real.isAvailable(); }
    bool sendCombination(const KeyCombination &combination) override { return m_real.sendCombination(combination); }
    bool erase(int count) override { return m_real.erase(count); }
    quint64 keyTarget() override { return m_real.keyTarget(); }
    TextFit fit(const QString &text) override { return m_real.fit(text); }
    int waitBeforeTyping(const QString &text) override { return m_real.waitBeforeTyping(text); }
    bool typeText(const QString &text) override
    {
        const bool typed = m_real.typeText(text);
        if (typed)
            ++chunks;
        if (afterChunk)
            afterChunk(chunks);
        return typed;
    }

    int chunks = 0;
    std::function<void(int)> afterChunk;

private:
    KeyInjector &m_real;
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

// Another client that takes all but `left` of the key codes without a keysym for itself (as
// a layout with many keys would), and gives them back when it goes.
class SpareKeyTaker {
public:
    explicit SpareKeyTaker(int left) : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, quint8(count)), nullptr);
        if (!reply)
            return;
        m_perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        QList<xcb_keycode_t> empty;
        for (int i = 0; i < count; ++i) {
            bool none = true;
            for (int column = 0; column < m_perCode; ++column)
                none = none && syms[i * m_perCode + column] == 0;
            if (none)
                empty.append(xcb_keycode_t(setup->min_keycode + i));
        }
        free(reply);
        // Function keys F13 and up: nothing the tests type.
        QList<xcb_keysym_t> row(m_perCode, 0);
        for (qsizetype i = 0; i + left < empty.size(); ++i) {
            row[0] = 0xffca + xcb_keysym_t(i % 20);
            xcb_change_keyboard_mapping(m_c, 1, empty[i], m_perCode, row.constData());
            m_taken.append(empty[i]);
        }
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~SpareKeyTaker()
    {
        const QList<xcb_keysym_t> none(m_perCode, 0);
        for (const xcb_keycode_t code : std::as_const(m_taken))
            xcb_change_keyboard_mapping(m_c, 1, code, m_perCode, none.constData());
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
    }

private:
    xcb_connection_t *m_c;
    int m_perCode = 0;
    QList<xcb_keycode_t> m_taken;
};

// 200 distinct CJK characters, none of them on a Latin layout.
QString cjkText()
{
    QString text;
    for (char16_t c = 0x4e00; c < 0x4e00 + 200; ++c)
        text.append(QChar(c));
    return text;
}

QString asciiText()
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

} // namespace

// Typing a trigger into another application's text field with synthetic keys (as the user's
// keyboard would): the trigger is replaced by the clip's text, characters the layout lacks
// included; nothing happens in an ignored application, while paused, or after a pause of more
// than 3 seconds; the replacement never expands again; the keyboard mapping is as before. The
// replacement waits for the trigger's last key to be let up, types 200 characters the layout
// lacks exactly, never more than the spare key codes at once, and stops when the focus goes to
// another window; the kept text is wiped 3 seconds after the last key.
class TestDesktopInlineTriggers : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    FakePasteboard m_board;
    FakeSecureInput m_secureInput;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    std::unique_ptr<X11KeyObserver> m_observer;
    std::unique_ptr<X11KeyInjector> m_injector;
    std::unique_ptr<WatchedInjector> m_watched;
    std::unique_ptr<InlineTriggers> m_triggers;
    std::shared_ptr<X11Steps> m_steps = std::make_shared<X11Steps>();
    std::unique_ptr<AppRuntime> m_runtime;
    HelperProcess m_field;
    QString m_fieldText;
    QString m_secondText;
    quint64 m_firstWindow = 0;
    quint64 m_secondWindow = 0;
    QString m_fieldIdentifier;
    QList<quint32> m_mappingBefore;
    QString m_xdotool;

    // The helper's lines: "text\t…" and "second\t…" for its two fields, "windows\t…\t…".
    void readField()
    {
        QProcess &process = m_field.process();
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).chopped(1);
            const QStringList fields = line.split(u'\t');
            if (fields.first() == QLatin1String("text"))
                m_fieldText = fields.value(1);
            else if (fields.first() == QLatin1String("second"))
                m_secondText = fields.value(1);
            else if (fields.first() == QLatin1String("windows")) {
                m_firstWindow = fields.value(1).toULongLong();
                m_secondWindow = fields.value(2).toULongLong();
            }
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
    // Adds a text clip with its trigger, or changes the text of the one there.
    void setClip(const QString &trigger, const QString &text)
    {
        ClipStore &store = m_runtime->store();
        for (const Clip &clip : store.snapshot().clips)
            if (clip.trigger == trigger) {
                store.update(clip.id, [&](Clip &c) { c.text = text; });
                return;
            }
        Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QString());
        clip.trigger = trigger;
        store.insert(clip, false);
    }
    // Types `first`, then the completing key held down for `holdMs` (0: an instant tap).
    // Gives the time from the release of the completing key to the end of the typing.
    qint64 typeTrigger(const QString &first, const QString &last, int holdMs = 0)
    {
        type(first);
        if (!fieldShows(first) || !QTest::qWaitFor([&] { return m_triggers->buffer() == first; }, 20000)) {
            qWarning("typed %s, the field shows %s, kept %s", qPrintable(first), qPrintable(m_fieldText),
                     qPrintable(m_triggers->buffer()));
            return -1;
        }
        QElapsedTimer sinceRelease;
        if (holdMs == 0) {
            type(last);
            sinceRelease.start();
        } else {
            if (QProcess::execute(m_xdotool, {QStringLiteral("keydown"), last}) != 0)
                return -1;
            QTest::qWait(holdMs);
            if (QProcess::execute(m_xdotool, {QStringLiteral("keyup"), last}) != 0)
                return -1;
            sinceRelease.start();
        }
        QSignalSpy replaced(m_triggers.get(), &InlineTriggers::replaced);
        QSignalSpy failed(m_triggers.get(), &InlineTriggers::failed);
        if (!QTest::qWaitFor([&] { return replaced.size() + failed.size() > 0; }, 30000)) {
            qWarning("no replacement; the field shows %s", qPrintable(m_fieldText));
            return -1;
        }
        return sinceRelease.elapsed();
    }
    // Waits until the typing, its quiet time and the spare key codes' lease are over.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !m_triggers->isInjecting() && keyboardMapping() == m_mappingBefore; }, 20000);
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

        QVERIFY(m_field.start(QStringLiteral(ONDREL_TEXT_FIELD), {QStringLiteral("two")}));
        m_field.process().write("windows\n");
        QVERIFY(QTest::qWaitFor([&] {
            m_field.process().waitForReadyRead(10);
            readField();
            return m_firstWindow != 0;
        }, 20000));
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
        m_watched = std::make_unique<WatchedInjector>(*m_injector);
        AppRuntime::Deps setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {&m_board, m_workspace.get(), &m_secureInput};
        setup.services = m_steps;
        setup.keys = m_injector.get();
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        ClipStore &store = m_runtime->store();
        m_triggers = std::make_unique<InlineTriggers>(InlineTriggers::Deps{
            m_observer.get(), m_watched.get(), m_workspace.get(), &m_secureInput,
            [&store]() -> const Preferences & { return store.snapshot().preferences; }});
        // As the application does.
        connect(m_triggers.get(), &InlineTriggers::failed, m_runtime.get(), [this](InlineTriggers::Failure failure) {
            if (failure == InlineTriggers::Failure::tooLong)
                m_runtime->triggers().expansionTooLong();
        });
        m_steps->triggers = m_triggers.get();
        store.updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
            p.inlineEnabled = true;
        });
        m_runtime->sheets().setShowingOnboarding(false);
        for (const auto &[trigger, text] : {std::pair{QStringLiteral(";sig"), QStringLiteral("Best regards")},
                                            std::pair{QStringLiteral(";uni"), QStringLiteral("caf\u00e9 \u2192 \u00fcber")},
                                            std::pair{QStringLiteral(";loop"), QStringLiteral("Ab;loop")},
                                            std::pair{QStringLiteral(";huge"), QString(InlineTriggers::kMaximumCharacters + 1, u'x')}}) {
            Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QString());
            clip.trigger = trigger;
            store.insert(clip, false);
        }
        m_runtime->shortcuts().applyShortcuts();
        QCOMPARE(store.toast(), QString());
        QVERIFY(m_triggers->isOn());
    }

    void cleanupTestCase()
    {
        // Every lent key code changed the mapping, and the window manager handles each notice
        // of it (it grabs its keys again): it has caught up once it has handled a request sent
        // after them, so the next tests find it answering.
        if (m_workspace && m_field.pid() > 0) {
            m_workspace->activate({m_field.pid(), QString(), QString(), m_secondWindow});
            QTest::qWaitFor([&] { return m_workspace->activeWindow() == m_secondWindow; }, 60000);
        }
        m_runtime.reset();
        m_triggers.reset();
        m_observer.reset();
        m_watched.reset();
        m_injector.reset();
        m_field.stop();
    }

    void init()
    {
        m_watched->afterChunk = nullptr;
        m_watched->chunks = 0;
        m_runtime->store().setToast(QString());
        // The first window is active and has the keyboard focus, both fields are empty.
        if (m_workspace->activeWindow() != m_firstWindow) {
            QVERIFY(m_workspace->activate({m_field.pid(), QString(), QString(), m_firstWindow}));
            QVERIFY(QTest::qWaitFor([&] { return m_workspace->activeWindow() == m_firstWindow; }, 20000));
        }
        if (m_injector->keyTarget() != m_firstWindow)
            QCOMPARE(QProcess::execute(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                   QString::number(m_firstWindow)}),
                     0);
        QVERIFY(QTest::qWaitFor([&] { return m_injector->keyTarget() == m_firstWindow; }, 20000));
        m_field.process().write("clear\n");
        QVERIFY(QTest::qWaitFor([&] {
            m_field.process().waitForReadyRead(10);
            readField();
            return m_fieldText.isEmpty() && m_secondText.isEmpty();
        }, 20000));
        QVERIFY(settled());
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
        QTest::newRow("a clip too long to type") << QStringLiteral("hello;hug") << QStringLiteral("e") << QStringLiteral("too long")
                                                 << QStringLiteral("hello;huge");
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
        QCOMPARE(store.toast(), condition == QLatin1String("too long")
                                    ? QStringLiteral("This clip is too long to type. Paste it from the quick panel.")
                                    : QString());
    }

    // The completing key is often still down when the trigger is seen; the replacement waits
    // for it, or the press of that key in the replacement would be lost.
    void completingKeyHeld_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("150 ms") << 150;
        QTest::newRow("400 ms") << 400;
    }

    void completingKeyHeld()
    {
        QFETCH(int, holdMs);
        QVERIFY(typeTrigger(QStringLiteral("hello;si"), QStringLiteral("g"), holdMs) >= 0);
        QVERIFY2(fieldShows(QStringLiteral("helloBest regards")), qPrintable(m_fieldText));
        QVERIFY(settled());
    }

    // 200 characters the layout lacks, more than there are spare key codes: the codes are lent
    // again only once the field has read the keys typed with them before. Also the time from
    // the completing key's release to the end of the typing, here and for 200 characters the
    // layout has.
    void manyCharactersTheLayoutLacks_data()
    {
        QTest::addColumn<QString>("text");
        for (int run = 1; run <= 3; ++run)
            QTest::addRow("CJK, run %d", run) << cjkText();
        QTest::newRow("Latin") << asciiText();
    }

    void manyCharactersTheLayoutLacks()
    {
        QFETCH(QString, text);
        setClip(QStringLiteral(";many"), text);
        const KeyInjector::TextFit fit = m_injector->fit(text);
        if (!fit.missing.isEmpty())
            QVERIFY2(fit.missing.size() > fit.spareKeys, qPrintable(QString::number(fit.spareKeys)));
        m_watched->chunks = 0;
        const qint64 elapsed = typeTrigger(QStringLiteral("x;man"), QStringLiteral("y"));
        QVERIFY(elapsed >= 0);
        QElapsedTimer shown;
        shown.start();
        QVERIFY2(fieldShows(QStringLiteral("x") + text), qPrintable(m_fieldText));
        qInfo("200 characters (%lld missing from the layout, %d spare key codes) in %d chunks: %lld ms from the "
              "release to the last key sent, %lld ms more until the field showed them",
              qint64(fit.missing.size()), fit.spareKeys, m_watched->chunks, elapsed, shown.elapsed());
        QVERIFY(m_watched->chunks >= 10);
        QVERIFY(settled());
    }

    // A chunk with more distinct characters the layout lacks than spare key codes: typed in
    // smaller chunks, exactly; with no spare key code at all, refused before anything is erased.
    void fewSpareKeys_data()
    {
        QTest::addColumn<int>("spare");
        QTest::addColumn<QString>("result");
        const QString accents = QStringLiteral("\u0101\u0113\u012b\u014d\u016b\u0103\u0115\u012d\u014f\u016d");
        QTest::newRow("3 spare key codes") << 3 << QStringLiteral("hello") + accents;
        QTest::newRow("none") << 0 << QStringLiteral("hello;acc");
    }

    void fewSpareKeys()
    {
        QFETCH(int, spare);
        QFETCH(QString, result);
        setClip(QStringLiteral(";acc"), QStringLiteral("\u0101\u0113\u012b\u014d\u016b\u0103\u0115\u012d\u014f\u016d"));
        std::optional<SpareKeyTaker> taker(std::in_place, spare);
        const QList<quint32> mapping = keyboardMapping();
        QSignalSpy failed(m_triggers.get(), &InlineTriggers::failed);
        QSignalSpy replaced(m_triggers.get(), &InlineTriggers::replaced);
        QVERIFY(typeTrigger(QStringLiteral("hello;ac"), QStringLiteral("c")) >= 0);
        QVERIFY2(fieldShows(result), qPrintable(m_fieldText));
        QVERIFY(QTest::qWaitFor([&] { return !m_triggers->isInjecting() && keyboardMapping() == mapping; }, 20000));
        QCOMPARE(replaced.size(), spare > 0 ? 1 : 0);
        QCOMPARE(failed.size(), spare > 0 ? 0 : 1);
        taker.reset();
        QVERIFY(settled());
    }

    // The keyboard focus goes to another window (of the same application) after the third
    // chunk: the typing stops, and the other window receives nothing.
    void focusChangeStopsTheTyping()
    {
        const QString text = asciiText();
        setClip(QStringLiteral(";many"), text);
        m_watched->afterChunk = [&](int chunk) {
            if (chunk != 3)
                return;
            // The keyboard focus set as a click would (the window manager follows it); the
            // event loop does not turn meanwhile, so only the check before the next chunk sees it.
            QProcess::execute(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_secondWindow)});
            QDeadlineTimer deadline(10000);
            while (m_injector->keyTarget() != m_secondWindow && !deadline.hasExpired())
                QThread::msleep(5);
        };
        QSignalSpy failed(m_triggers.get(), &InlineTriggers::failed);
        QSignalSpy replaced(m_triggers.get(), &InlineTriggers::replaced);
        QVERIFY(typeTrigger(QStringLiteral("x;man"), QStringLiteral("y")) >= 0);
        QVERIFY2(fieldShows(QStringLiteral("x") + text.left(3 * InlineTriggers::kChunkUnits)), qPrintable(m_fieldText));
        QVERIFY(settled());
        QTest::qWait(300);
        readField();
        QCOMPARE(m_secondText, QString());
        QCOMPARE(m_watched->chunks, 3);
        QCOMPARE(replaced.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<InlineTriggers::Failure>(), InlineTriggers::Failure::stopped);
    }

    // What was typed is not kept longer than 3 seconds after the last key, even when no other
    // key comes.
    void keptTextWipedWhenIdle()
    {
        QSignalSpy seen(m_observer.get(), &KeyObserver::keyPressed);
        type(QStringLiteral("secret;x"));
        QVERIFY(fieldShows(QStringLiteral("secret;x")));
        QVERIFY(QTest::qWaitFor([&] { return m_triggers->buffer() == QStringLiteral("secret;x"); }, 20000));
        const qsizetype keys = seen.size();
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        QVERIFY(QTest::qWaitFor([&] { return m_triggers->buffer().isEmpty(); }, 5000));
        QVERIFY2(sinceLastKey.elapsed() >= 2500, qPrintable(QString::number(sinceLastKey.elapsed())));
        QCOMPARE(seen.size(), keys);
    }
};

ONDREL_TEST(TestDesktopInlineTriggers)
#include "TestDesktopInlineTriggers.moc"
