/*
 * Checks how typed keys become an erase and a replacement by running InlineTriggers over fakes. A
 * script string goes through Rig::type() and special() to the fake key observer, Rig::expansion()
 * answers what a trigger stands for, and the fake injector logs lines such as "erase 4" for the
 * tests to compare. Replacements are typed from the event loop after type() has returned, so a
 * test must wait with settled() before it reads the log. The chunk splitters are called directly
 * as static functions, and the last test asks the look-up of a whole runtime over a clip store.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "fake/FakeKeyInjector.h"
#include "fake/FakeKeyObserver.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "triggers/InlineTriggers.h"
#include "triggers/TriggerService.h"
#include "util/Clock.h"

#include <QtTest>

using namespace ondrel;
using platform::KeyCombination;

namespace {

// Twelve units, so it fits in one chunk of 20 and gives one erase line and one type line.
const QString kSignature = QStringLiteral("Best regards");
// Cut by 20 this gives 20, 20 and 5 units. A third chunk is needed so that failures() can break in
// after the second and see the rest missing.
const QString kLong = QStringLiteral("0123456789abcdefghijABCDEFGHIJ0123456789klmno"); // 45 units
// Characters a layout may lack: é, à, è, ì, ò, each twice.
const QString kAccents = QStringLiteral("\u00e9\u00e0\u00e8\u00ec\u00f2 \u00e9\u00e0\u00e8\u00ec\u00f2");

// The triggers over an in-memory desktop: keys go in as scripts, what is typed comes out in the
// injector's log. The clock stands still unless a script lets time pass.
struct Rig {
    // The triggers are given pointers to these fakes. Members are destroyed in reverse order, so
    // with the triggers declared last they go first and the fakes outlive them.
    platform::FakeKeyObserver keys;
    platform::FakeKeyInjector injector;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    Preferences preferences;
    // Time moves by clock.advance() alone, so a gap between two keys is exact: 3 s and 3.01 s can
    // be told apart without waiting.
    Clock::Override clock{Date(1000)};
    std::unique_ptr<InlineTriggers> triggers;

    Rig()
    {
        workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                            QStringLiteral("Editor"), 1600});
        // The getter returns the live preferences by reference, so a change to rig.preferences
        // after on() is seen too, as privacy() needs. It captures this, so a Rig has to stay where
        // it was built.
        InlineTriggers::Deps setup{&keys, &injector, &workspace, &secureInput,
                                    [this]() -> const Preferences & { return preferences; }};
        triggers = std::make_unique<InlineTriggers>(setup);
    }

    // Serves as the look-up: from the text typed so far it returns what replaces the trigger at
    // its end, or nullopt when there is none. endsWith() is case-sensitive by default, so ;sig and
    // ;Sig are two triggers, which lets the Shift row prove that a capital arrived.
    static std::optional<QString> expansion(const QString &typed)
    {
        if (typed.endsWith(QStringLiteral(";sig")))
            return kSignature;
        if (typed.endsWith(QStringLiteral(";Sig")))
            return QStringLiteral("BEST");
        if (typed.endsWith(QStringLiteral(";long")))
            return kLong;
        // This and ;huge stand on the two sides of the length limit: kMaximumCharacters is still
        // typed, one more is refused.
        if (typed.endsWith(QStringLiteral(";max")))
            return QString(InlineTriggers::kMaximumCharacters, u'x');
        if (typed.endsWith(QStringLiteral(";huge")))
            return QString(InlineTriggers::kMaximumCharacters + 1, u'x');
        if (typed.endsWith(QStringLiteral(";accents")))
            return kAccents;
        return std::nullopt;
    }

    // Passes on the result of configure(), so a test can also check that switching on was refused.
    bool on() { return triggers->configure(true, &Rig::expansion); }

    // Plain characters are keys without modifiers; {…} names a special key or event.
    void type(const QString &script)
    {
        // Steps by hand, since one turn may take one unit, a surrogate pair or a whole {…}. For
        // ";si{C-x}g" it sends ; s i, hands "C-x" to special(), jumps to the closing brace and
        // goes on with g. Each opening brace needs its closing one, because i is set to that
        // position.
        for (qsizetype i = 0; i < script.size(); ++i) {
            if (script[i] != u'{') {
                const char32_t c = script[i].unicode();
                if (script[i].isHighSurrogate()) {
                    // X11 writes the keysym of such a character as 0x01000000 plus its code point,
                    // so U+1F600 becomes 0x0101F600. The text keeps both halves, and the extra
                    // step of i stops the low half from being sent as a key of its own.
                    keys.press(QChar::surrogateToUcs4(script[i], script[i + 1]) | 0x01000000, script.mid(i, 2));
                    ++i;
                } else {
                    keys.press(c == u' ' ? 0x20 : c, QString(script[i]));
                }
                continue;
            }
            const qsizetype end = script.indexOf(u'}', i);
            special(script.mid(i + 1, end - i - 1));
            i = end;
        }
    }

    // Tries the event names first, then strips modifier prefixes and looks up what is left: {C-BS}
    // is BackSpace with Control, {x} a plain x. Event names such as click take no prefix.
    void special(const QString &name)
    {
        // An entry is the keysym and the text that comes with it; an empty text marks a key that
        // types nothing. Text alone does not decide what is kept: Return, Tab and the no-break
        // space carry a character and still empty the kept text.
        static const QHash<QString, std::pair<quint32, QString>> named{
            {QStringLiteral("BS"), {0xff08, QStringLiteral("\b")}},
            {QStringLiteral("Return"), {0xff0d, QStringLiteral("\r")}},
            {QStringLiteral("Tab"), {0xff09, QStringLiteral("\t")}},
            {QStringLiteral("Escape"), {0xff1b, QStringLiteral("\x1b")}},
            {QStringLiteral("KPEnter"), {0xff8d, QStringLiteral("\r")}},
            {QStringLiteral("Home"), {0xff50, QString()}},
            {QStringLiteral("End"), {0xff57, QString()}},
            {QStringLiteral("PageUp"), {0xff55, QString()}},
            {QStringLiteral("PageDown"), {0xff56, QString()}},
            {QStringLiteral("Delete"), {0xffff, QStringLiteral("\x7f")}},
            {QStringLiteral("Left"), {0xff51, QString()}},
            {QStringLiteral("Right"), {0xff53, QString()}},
            {QStringLiteral("Up"), {0xff52, QString()}},
            {QStringLiteral("Down"), {0xff54, QString()}},
            {QStringLiteral("dead"), {0xfe51, QString()}},      // a dead accent: no text yet
            {QStringLiteral("F5"), {0xffc2, QString()}},
            {QStringLiteral("NBSP"), {0xa0, QStringLiteral("\u00a0")}},
            {QStringLiteral("Shift"), {0xffe1, QString()}},
            {QStringLiteral("Control"), {0xffe3, QString()}},
            {QStringLiteral("AltGr"), {0xfe03, QString()}},
        };
        if (name == QLatin1String("click"))
            return keys.click();
        // A key pressed and kept down; "up" lets it go.
        if (name.startsWith(QLatin1String("hold ")))
            return keys.hold(name.at(5).unicode(), name.mid(5, 1));
        if (name == QLatin1String("up"))
            return keys.release();
        // Spends real milliseconds with the event loop running, so timers can fire. "wait" below
        // moves the overridden clock by seconds instead and returns at once.
        if (name.startsWith(QLatin1String("sleep ")))
            return QTest::qWait(name.mid(6).toInt());
        if (name == QLatin1String("focus"))
            return keys.moveFocus();
        if (name == QLatin1String("switch"))
            return workspace.setFrontmost(platform::RunningApplication{200, QStringLiteral("org.example.Mail"),
                                                                       QStringLiteral("Mail"), 1700});
        if (name.startsWith(QLatin1String("wait ")))
            return clock.advance(name.mid(5).toDouble());
        // "C-", "A-", "W-" (Super), "S-" prefixes hold Control, Alt, Super or Shift.
        quint32 modifiers = 0;
        QString key = name;
        static const QHash<QChar, quint32> prefixes{{u'C', KeyCombination::control},
                                                   {u'A', KeyCombination::alt},
                                                   {u'W', KeyCombination::super},
                                                   {u'S', KeyCombination::shift}};
        // Prefixes can be stacked: "C-S-x" adds Control, then Shift, and leaves x. The size test
        // keeps at least one character for the key itself.
        while (key.size() > 2 && key[1] == u'-' && prefixes.contains(key[0])) {
            modifiers |= prefixes.value(key[0]);
            key = key.mid(2);
        }
        if (named.contains(key)) {
            // value() returns a copy; binding it to a const reference keeps that copy alive while
            // keysym and text are used.
            const auto &[keysym, text] = named.value(key);
            keys.press(keysym, text, modifiers);
            return;
        }
        // A misspelt name ends here. The test is marked as failed, but QVERIFY2 returns from
        // special() alone, so the rest of the script still runs.
        QVERIFY2(key.size() == 1, qPrintable(name));
        // A letter with Control types a control character, as the keyboard gives it.
        const QString text = (modifiers & KeyCombination::control) ? QString(QChar(key[0].toLower().unicode() & 0x1f)) : key;
        // With Control the text is the low five bits of the letter: x is 0x78, and 0x78 & 0x1f is
        // 0x18. The keysym stays that of the plain letter.
        keys.press(key[0].unicode(), text, modifiers);
    }

    // Waits until a replacement in progress is typed and its quiet time is over.
    bool settled()
    {
        // One pass delivers what is already queued, since qWaitFor() returns at once when its
        // condition holds from the start. A false result means that the injection was not over
        // within 5 s, so callers wrap the call in QVERIFY.
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return !triggers->isInjecting(); }, 5000);
    }
};

} // namespace

// Inline triggers from the keys seen to what is erased and typed: the kept text, its resets,
// the quiet time after a replacement, the privacy rules, and the chunks a replacement is typed in.
class TestInlineTriggers : public QObject {
    Q_OBJECT

private slots:
    // A row holds a script, the injector's log after it and the text kept at the end. In the reset
    // rows the keys around the reset would spell ;sig, so a missed reset shows up as an expansion,
    // while a working one leaves just what was typed after it.
    void receive_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("buffer");

        const QStringList signature{QStringLiteral("erase 4"), QStringLiteral("type ") + kSignature};
        QTest::newRow("a trigger after text: the whole trigger is erased, the last key too")
            << QStringLiteral("hello;sig") << signature << QString();
        QTest::newRow("no such trigger: kept") << QStringLiteral("hello;sog") << QStringList() << QStringLiteral("hello;sog");
        QTest::newRow("erase counts from the last semicolon") << QStringLiteral("a;b;sig") << signature << QString();
        // ;si loses its i, then ig follows and completes ;sig. Had BackSpace been ignored, the
        // text would read ;siig and nothing would expand.
        QTest::newRow("BackSpace takes back one character") << QStringLiteral(";si{BS}ig") << signature << QString();
        QTest::newRow("BackSpace takes a whole surrogate pair") << QStringLiteral("ab\U0001F600{BS}") << QStringList() << QStringLiteral("ab");
        QTest::newRow("Control-BackSpace empties it (a word went)") << QStringLiteral("x;s{C-BS}ig") << QStringList() << QStringLiteral("ig");
        QTest::newRow("Alt-BackSpace empties it") << QStringLiteral("x;si{A-BS}g") << QStringList() << QStringLiteral("g");
        // The script reads as ;Sig, whose replacement is BEST. Shift is part of typing a capital,
        // so it must not reset the text as the other modifiers do.
        QTest::newRow("Shift held keeps it") << QStringLiteral(";{Shift}{S-S}ig") << QStringList{QStringLiteral("erase 4"), QStringLiteral("type BEST")} << QString();
        QTest::newRow("modifier keys alone change nothing") << QStringLiteral(";s{Control}{AltGr}ig") << signature << QString();
        // With one of these modifiers a key is usually a command, which may move the cursor or
        // change the text, so the kept characters need no longer be those before the cursor.
        for (const char *modifier : {"C", "A", "W"})
            QTest::addRow("%s-key empties it", modifier) << QStringLiteral(";si{%1-x}g").arg(QLatin1String(modifier)) << QStringList() << QStringLiteral("g");
        // The last three names are not keys. A click, a focus change or another front application
        // can put the cursor elsewhere, so the ;si before it and the g after it need not stand
        // side by side.
        for (const char *key : {"Return", "Tab", "Escape", "KPEnter", "Home", "End", "PageUp", "PageDown", "Delete",
                                "Left", "Right", "Up", "Down", "dead", "F5", "NBSP", "click", "focus", "switch"})
            QTest::addRow("%s empties it", key) << QStringLiteral(";si{%1}g").arg(QLatin1String(key)) << QStringList() << QStringLiteral("g");
        QTest::newRow("a space empties it") << QStringLiteral(";si g") << QStringList() << QStringLiteral("g");
        // The limit is inclusive: 3.01 s resets the text, while exactly 3 s in the next row still
        // lets ;si and g join.
        QTest::newRow("more than 3 s between two keys") << QStringLiteral(";si{wait 3.01}g") << QStringList() << QStringLiteral("g");
        QTest::newRow("exactly 3 s between two keys") << QStringLiteral(";si{wait 3}g") << signature << QString();
        // 79 + 2 is 81 characters, so the oldest a is dropped and 78 + 2 remain.
        QTest::newRow("only the last 80 characters are kept") << QString(79, u'a') + QStringLiteral("bc") << QStringList()
                                                                << QString(78, u'a') + QStringLiteral("bc");
        QTest::newRow("a trigger after a long run still expands") << QString(200, u'a') + QStringLiteral(";sig") << signature << QString();
        QTest::newRow("a long replacement goes in chunks of 20 units")
            << QStringLiteral(";long")
            << QStringList{QStringLiteral("erase 5"), QStringLiteral("type ") + kLong.left(20),
                           QStringLiteral("type ") + kLong.mid(20, 20), QStringLiteral("type ") + kLong.mid(40)}
            << QString();
    }

    void receive()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, typed);
        QFETCH(QString, buffer);
        // Each row gets its own Rig, so no kept text, log line or clock time carries over.
        Rig rig;
        QVERIFY(rig.on());
        rig.type(script);
        QVERIFY(rig.settled());
        // Comparing the whole log also catches a second replacement or an extra erase, which a
        // search for one line would miss.
        QCOMPARE(rig.injector.log, typed);
        QCOMPARE(rig.triggers->buffer(), buffer);
    }

    // Keys typed while capture is paused, in secure keyboard entry or in an ignored application
    // are not kept at all, and nothing expands.
    void privacy_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::newRow("paused") << QStringLiteral("paused");
        QTest::newRow("secure input") << QStringLiteral("secure");
        QTest::newRow("ignored application") << QStringLiteral("ignored");
        QTest::newRow("switched to an ignored application") << QStringLiteral("switch");
    }

    void privacy()
    {
        QFETCH(QString, condition);
        Rig rig;
        QVERIFY(rig.on());
        // The conditions are set after on(), so they have to take effect while the keys are
        // already being watched.
        rig.preferences.paused = condition == QLatin1String("paused");
        rig.secureInput.active = condition == QLatin1String("secure");
        if (condition == QLatin1String("ignored"))
            rig.preferences.ignoredApps.append(QStringLiteral("org.example.Editor"));
        // This application is not added to ignoredApps here, so the row relies on it being ignored
        // without any setting made by the test.
        if (condition == QLatin1String("switch"))
            rig.workspace.setFrontmost(platform::RunningApplication{300, QStringLiteral("org.keepassxc.KeePassXC"),
                                                                    QStringLiteral("KeePassXC"), 1800});
        rig.type(QStringLiteral("hello;sig"));
        QVERIFY(rig.settled());
        QCOMPARE(rig.injector.log, QStringList());
        // The buffer matters as much as the log: text kept under such a condition could complete a
        // trigger later.
        QCOMPARE(rig.triggers->buffer(), QString());

        // Back to normal: the same keys expand.
        rig.preferences.paused = false;
        rig.secureInput.active = false;
        rig.preferences.ignoredApps.removeAll(QStringLiteral("org.example.Editor"));
        // Done for every condition, though just the "switch" row has left the Editor.
        rig.workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                                QStringLiteral("Editor"), 1600});
        rig.type(QStringLiteral("hello;sig"));
        QVERIFY(rig.settled());
        // The log was empty until now, so exactly one erase and one type line show that the first
        // round of keys does not expand late.
        QCOMPARE(rig.injector.log, (QStringList{QStringLiteral("erase 4"), QStringLiteral("type ") + kSignature}));
    }

    // Our own keys are seen like the user's: from a found trigger until 0.3 s after the last
    // typed key nothing is read or kept, so a replacement never expands again.
    void quietWhileTyping()
    {
        Rig rig;
        QVERIFY(rig.on());
        // The spy has to exist before the keys are sent, since it records just what is emitted
        // while it is connected.
        QSignalSpy replaced(rig.triggers.get(), &InlineTriggers::replaced);
        rig.type(QStringLiteral(";sig"));
        // Already true when type() returns: finding the trigger starts the injection, although the
        // typing itself follows from the event loop.
        QVERIFY(rig.triggers->isInjecting());
        QVERIFY(replaced.wait(5000));
        // The replacement is reported as done while the quiet time still runs, so the two scripts
        // below fall inside it.
        QVERIFY(rig.triggers->isInjecting());
        rig.type(QStringLiteral(";sig")); // as the replacement's own keys would come back
        rig.type(QStringLiteral("x;sig"));
        // Not even the x remains: keys seen in this time are dropped, not stored until it is over.
        QCOMPARE(rig.triggers->buffer(), QString());
        QVERIFY(rig.settled());
        const QStringList once{QStringLiteral("erase 4"), QStringLiteral("type ") + kSignature};
        QCOMPARE(rig.injector.log, once);
        // After the quiet time the same trigger works again, and the log holds the two lines
        // twice.
        rig.type(QStringLiteral(";sig"));
        QVERIFY(rig.settled());
        QCOMPARE(rig.injector.log, once + once);
    }

    // Switching on needs keys to watch and a way to type; switching off stops the watch and
    // forgets the kept text; an erase that fails types nothing.
    void switching()
    {
        Rig rig;
        rig.keys.available = false;
        QVERIFY(!rig.on());
        QVERIFY(!rig.triggers->isOn());
        rig.keys.available = true;
        // The keys can be watched again but nothing can be typed. A start refused for this reason
        // must not leave the watch running.
        rig.injector.available = false;
        QVERIFY(!rig.on());
        QVERIFY(!rig.keys.isWatching());
        rig.injector.available = true;
        QVERIFY(rig.on());
        // Switching on while already on succeeds and keeps the watch, just as switching off twice
        // succeeds further down.
        QVERIFY(rig.on());
        QVERIFY(rig.keys.isWatching());
        // Leaves ;si in the kept text, so that the empty buffer after switching off is a real
        // change.
        rig.type(QStringLiteral(";si"));
        QVERIFY(rig.triggers->configure(false, &Rig::expansion));
        QVERIFY(!rig.keys.isWatching());
        QCOMPARE(rig.triggers->buffer(), QString());
        QVERIFY(rig.triggers->configure(false, &Rig::expansion));

        QVERIFY(rig.on());
        // The injector goes away after a successful start. The log shows that the erase was tried;
        // typing after it failed would put the replacement behind a trigger that is still there.
        rig.injector.available = false;
        rig.type(QStringLiteral(";sig"));
        QVERIFY(rig.settled());
        QCOMPARE(rig.injector.log, QStringList{QStringLiteral("erase 4")});
    }

    // A found trigger is replaced only when all of the replacement can be typed into the window
    // it was typed in: too long, untypeable, still-held or interrupted triggers stay as typed;
    // a focus change, a click or Escape stops the typing between two chunks.
    void failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("during");   // what happens after the second chunk is typed
        QTest::addColumn<int>("spareKeys");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("failure"); // empty: replaced

        const QString x20 = QStringLiteral("type ") + QString(20, u'x');
        QStringList max{QStringLiteral("erase 4")};
        // 5,000 characters in chunks of 20 make 250 type lines after the erase.
        for (int i = 0; i < 250; ++i)
            max.append(x20);
        QTest::newRow("5,000 characters are typed") << QStringLiteral(";max") << QString() << 8 << max << QString();
        QTest::newRow("5,001 are not, nothing erased") << QStringLiteral(";huge") << QString() << 8 << QStringList() << QStringLiteral("tooLong");
        QTest::newRow("missing characters and no spare key: nothing erased")
            << QStringLiteral(";accents") << QString() << 0 << QStringList() << QStringLiteral("cannotType");
        // At most two different missing characters fit in a chunk. In the third, "ò é", the space
        // costs no key, ò and é take both, and à has to wait for the next chunk. Erase 8 is the
        // length of ;accents.
        QTest::newRow("missing characters, 2 spare keys: chunks of 2 of them")
            << QStringLiteral(";accents") << QString() << 2
            << QStringList{QStringLiteral("erase 8"), QStringLiteral("type \u00e9\u00e0"), QStringLiteral("type \u00e8\u00ec"),
                           QStringLiteral("type \u00f2 \u00e9"), QStringLiteral("type \u00e0\u00e8"), QStringLiteral("type \u00ec\u00f2")}
            << QString();
        // The log of a replacement stopped after 40 of its 45 units: the last five are absent, and
        // the erased trigger is not typed back.
        const QStringList firstTwo{QStringLiteral("erase 5"), QStringLiteral("type ") + kLong.left(20),
                                   QStringLiteral("type ") + kLong.mid(20, 20)};
        for (const char *event : {"focus", "click", "Escape"})
            QTest::addRow("%s while typing stops it", event) << QStringLiteral(";long") << QString::fromLatin1(event) << 8 << firstTwo
                                                             << QStringLiteral("stopped");
        QTest::newRow("a focus change to the same window does not")
            << QStringLiteral(";long") << QStringLiteral("same window") << 8 << firstTwo + QStringList{QStringLiteral("type ") + kLong.mid(40)}
            << QString();
        QTest::newRow("another window active before a chunk stops it")
            << QStringLiteral(";long") << QStringLiteral("switch quietly") << 8 << firstTwo << QStringLiteral("stopped");
        QTest::newRow("the keyboard focus elsewhere before a chunk stops it")
            << QStringLiteral(";long") << QStringLiteral("keys elsewhere") << 8 << firstTwo << QStringLiteral("stopped");
        // g completes the trigger and is still down when it is found. The real 100 ms stay well
        // within the one second that the last row exceeds with 1,200 ms.
        QTest::newRow("the last key held: typed once it is up")
            << QStringLiteral(";si{hold g}{sleep 100}{up}") << QString() << 8 << QStringList{QStringLiteral("erase 4"), QStringLiteral("type ") + kSignature}
            << QString();
        // The wait for the key to come up lies before the erase, so giving up in the "interrupted"
        // rows leaves the log empty.
        QTest::newRow("another key while it is held: left as typed")
            << QStringLiteral(";si{hold g}x{up}") << QString() << 8 << QStringList() << QStringLiteral("interrupted");
        QTest::newRow("a click while it is held: left as typed")
            << QStringLiteral(";si{hold g}{click}{up}") << QString() << 8 << QStringList() << QStringLiteral("interrupted");
        QTest::newRow("held for more than a second: left as typed")
            << QStringLiteral(";si{hold g}{sleep 1200}{up}") << QString() << 8 << QStringList() << QStringLiteral("interrupted");
    }

    void failures()
    {
        QFETCH(QString, script);
        QFETCH(QString, during);
        QFETCH(int, spareKeys);
        QFETCH(QStringList, typed);
        QFETCH(QString, failure);
        Rig rig;
        // Set for every row, but of the replacements used here just kAccents contains these
        // characters, so elsewhere the number of spare keys plays no part.
        rig.injector.missing = {U'\u00e9', U'\u00e0', U'\u00e8', U'\u00ec', U'\u00f2'};
        rig.injector.spareKeys = spareKeys;
        int chunks = 0;
        bool heldWhileTyping = false;
        // Runs at each typed chunk, which makes it the place to act between two chunks. It refers
        // to locals of this function, so the typing has to be over before the function ends;
        // settled() waits for that.
        rig.injector.typed = [&](const QString &) {
            // Collected here and checked at the end, because a QVERIFY inside the lambda would
            // return from the lambda alone.
            heldWhileTyping = heldWhileTyping || rig.keys.held > 0;
            // Acts once, when 40 units of kLong are typed and one chunk is still to come.
            if (++chunks != 2 || during.isEmpty())
                return;
            if (during == QLatin1String("focus")) {
                rig.workspace.setFrontmost(platform::RunningApplication{200, QStringLiteral("org.example.Mail"),
                                                                        QStringLiteral("Mail"), 1700});
                rig.keys.moveFocus();
            } else if (during == QLatin1String("switch quietly")) {
                // The active window changes with no notice seen yet.
                QSignalBlocker quiet(rig.workspace);
                // Just the last value differs from the one set in the constructor, 1601 for 1600,
                // so comparing applications would miss the change. With the signal blocked, it has
                // to be found by a fresh look before the next chunk.
                rig.workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                                        QStringLiteral("Editor"), 1601});
            } else if (during == QLatin1String("keys elsewhere")) {
                // The front application stays as it is; just the focus reported by the injector
                // changes, so this needs a check of its own.
                rig.injector.focus = 0x500001;
            } else if (during == QLatin1String("same window")) {
                // A focus notice without any change of the front application: the notice alone
                // must not stop the typing.
                rig.keys.moveFocus();
            } else {
                rig.type(QStringLiteral("{%1}").arg(during));
            }
        };
        QVERIFY(rig.on());
        QSignalSpy replaced(rig.triggers.get(), &InlineTriggers::replaced);
        QSignalSpy failed(rig.triggers.get(), &InlineTriggers::failed);
        rig.type(script);
        // Either signal ends the wait, so a wrong outcome fails in the comparisons below and not
        // by running out of time. The 5 s also have to cover the row with 250 chunks.
        QVERIFY(QTest::qWaitFor([&] { return replaced.size() + failed.size() > 0; }, 5000));
        QVERIFY(rig.settled());
        QCOMPARE(rig.injector.log, typed);
        // Exactly one of the two signals, and once: a replacement stopped half-way must not also
        // be reported as done.
        QCOMPARE(replaced.size(), failure.isEmpty() ? 1 : 0);
        QCOMPARE(failed.size(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            const auto reason = failed.first().first().value<InlineTriggers::Failure>();
            // The enum value is turned into its name, so a row can hold plain text such as tooLong
            // and a mismatch is readable. This needs the enum to be known to Qt's meta-object
            // system.
            QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<InlineTriggers::Failure>().valueToKey(int(reason))), failure);
        }
        QVERIFY(!heldWhileTyping);
    }

    // A chunk waits while a spare key code it needs is not free again yet.
    void chunkWaitsForItsKeys()
    {
        Rig rig;
        QVERIFY(rig.on());
        rig.injector.waits = {0, 150};
        QSignalSpy replaced(rig.triggers.get(), &InlineTriggers::replaced);
        QElapsedTimer timer;
        timer.start();
        rig.type(QStringLiteral(";long"));
        QVERIFY(replaced.wait(5000));
        // 10 ms less than the 150 set above: Qt's default timers may be off by 5%, which is 7.5 ms
        // here.
        QVERIFY2(timer.elapsed() >= 140, qPrintable(QString::number(timer.elapsed())));
        // One erase and three chunks: waiting neither drops nor repeats a chunk.
        QCOMPARE(rig.injector.log.size(), 4);
    }

    void typingChunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("spareKeys");
        QTest::addColumn<QStringList>("chunks"); // "none": cannot be typed

        QTest::newRow("nothing missing: as unicodeChunks") << kLong << QString() << 0
                                                             << QStringList{kLong.left(20), kLong.mid(20, 20), kLong.mid(40)};
        // é occurs three times, but one key serves them all, so the text stays in one chunk.
        QTest::newRow("a missing character repeated needs one key")
            << QStringLiteral("\u00e9a\u00e9b\u00e9") << QStringLiteral("\u00e9") << 1 << QStringList{QStringLiteral("\u00e9a\u00e9b\u00e9")};
        // é and à use up both keys. c needs none and still joins the chunk; è is the third missing
        // character and starts the next.
        QTest::newRow("three distinct, two keys")
            << QStringLiteral("a\u00e9b\u00e0c\u00e8d") << QStringLiteral("\u00e9\u00e0\u00e8") << 2
            << QStringList{QStringLiteral("a\u00e9b\u00e0c"), QStringLiteral("\u00e8d")};
        QTest::newRow("missing and no key") << QStringLiteral("ab\u00e9") << QStringLiteral("\u00e9") << 0 << QStringList{QStringLiteral("none")};
        QTest::newRow("a missing pair counts once")
            << QStringLiteral("\U0001F600\U0001F600\U0001F601") << QStringLiteral("\U0001F600\U0001F601") << 1
            << QStringList{QStringLiteral("\U0001F600\U0001F600"), QStringLiteral("\U0001F601")};
        // CR would be unit 20 and LF unit 21, so a cut at 20 would part them. The first chunk ends
        // after 19 units instead.
        const QString lines = QString(19, u'a') + QStringLiteral("\r\nb");
        QTest::newRow("CR LF stays whole") << lines << QString() << 0 << QStringList{QString(19, u'a'), QStringLiteral("\r\nb")};
        // An empty list is not the same as "none": there is nothing to type, as opposed to
        // something that cannot be typed.
        QTest::newRow("empty") << QString() << QString() << 0 << QStringList();
    }

    void typingChunks()
    {
        QFETCH(QString, text);
        QFETCH(QString, missing);
        QFETCH(int, spareKeys);
        QFETCH(QStringList, chunks);
        QSet<char32_t> set;
        // toUcs4() joins surrogate pairs, so U+1F600 enters the set as one character and not as
        // two halves.
        for (const char32_t c : missing.toUcs4())
            set.insert(c);
        const auto result = InlineTriggers::typingChunks(text, 20, set, spareKeys);
        // A refusal comes back as an empty optional; turning it into the list "none" lets one
        // comparison serve both outcomes.
        QCOMPARE(result.value_or(QStringList{QStringLiteral("none")}), chunks);
    }

    void unicodeChunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("chunks");
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("45 units by 20") << kLong << 20 << QStringList{kLong.left(20), kLong.mid(20, 20), kLong.mid(40)};
        // 19 + 2 + 24 is 45 units. The pair would take units 20 and 21, so the first chunk stops
        // at 19; the second holds the pair and 18 b, and 6 b remain.
        const QString split = QString(19, u'a') + face + QString(24, u'b');
        QTest::newRow("a pair across the cut starts the next chunk")
            << split << 20 << QStringList{QString(19, u'a'), face + QString(18, u'b'), QString(6, u'b')};
        // A surrogate pair needs two units, so a smaller limit could never hold one; 1 and 0 are
        // both raised to 2.
        QTest::newRow("maximum 1 means 2") << QStringLiteral("abcde") << 1
                                           << QStringList{QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("e")};
        QTest::newRow("maximum 0 means 2") << QStringLiteral("abc") << 0 << QStringList{QStringLiteral("ab"), QStringLiteral("c")};
        QTest::newRow("a pair never splits at 2") << QStringLiteral("a") + face << 2 << QStringList{QStringLiteral("a"), face};
        QTest::newRow("empty") << QString() << 20 << QStringList();
    }

    void unicodeChunks()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(QStringList, chunks);
        QCOMPARE(InlineTriggers::unicodeChunks(text, maximum), chunks);
    }

    // The runtime's look-up follows every change of the clips: new, edited, removed triggers,
    // and the first clip in library order among several with one trigger.
    void lookUpFollowsTheLibrary()
    {
        test::RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        // Inserts a clip and returns its id, taking for granted that the insert succeeded. The
        // creation date is passed in, so the order of two clips does not depend on how fast the
        // test runs.
        auto add = [&](const QString &text, const QString &trigger, double created) {
            Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QString());
            clip.trigger = trigger;
            clip.createdAt = Date(created);
            return *rig.store->insert(clip, false).id;
        };
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("x;sig")), std::optional<QString>());
        const QUuid older = add(QStringLiteral("older"), QStringLiteral(";sig"), 10);
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("x;sig")), std::optional(QStringLiteral("older")));
        const QUuid newer = add(QStringLiteral("newer"), QStringLiteral(";sig"), 20);
        // Both clips carry ;sig now, and the one created at 20 comes before the one created at 10.
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("x;sig")), std::optional(QStringLiteral("newer")));
        // With newer moved to ;sag, older has to show up again under ;sig, so a clip that was
        // hidden by another must not be lost to the look-up.
        rig.store->update(newer, [](Clip &clip) { clip.trigger = QStringLiteral(";sag"); });
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("x;sig")), std::optional(QStringLiteral("older")));
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("x;sag")), std::optional(QStringLiteral("newer")));
        // The trigger stays and just the text changes, so the look-up must not go on serving the
        // old text.
        rig.store->update(older, [](Clip &clip) { clip.text = QStringLiteral("edited"); });
        QCOMPARE(runtime.triggers().expansion(QStringLiteral(";sig")), std::optional(QStringLiteral("edited")));
        rig.store->remove(QSet<QUuid>{older});
        QCOMPARE(runtime.triggers().expansion(QStringLiteral(";sig")), std::optional<QString>());
        // A trigger is a semicolon and word characters only: a text after it is no match.
        QCOMPARE(runtime.triggers().expansion(QStringLiteral(";sag;")), std::optional<QString>());
        // What counts starts at the last semicolon, so the "a;b" before it does not matter.
        QCOMPARE(runtime.triggers().expansion(QStringLiteral("a;b;sag")), std::optional(QStringLiteral("newer")));
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc output is included below, after the class
// is complete.
ONDREL_TEST(TestInlineTriggers)
#include "TestInlineTriggers.moc"
