/*
 * Checks the rules applied to a clip before it is saved, mostly as tables of input rows with the
 * sentence or value expected back. The checks take the edited clip's id together with the stored
 * clips and global shortcuts, so a small fixture library supplies one entry for each case they
 * must tell apart. Each single rule has its own test, and the preparation test then runs them
 * together on one clip to show in which order they act and what a refusal leaves behind. Later
 * tests cover when a save must schedule a reminder and what counts as content.
 */
#include "TestRegistry.h"

#include "clips/ClipBatchActions.h"
#include "editor/ClipEditorRules.h"
#include "editor/ClipShortcutValidation.h"
#include "hotkeys/KeyMap.h"
#include "util/Uuid.h"

#include <QtTest>

using namespace ondrel;
namespace Validation = ClipShortcutValidation;

namespace {

// A library with shortcuts in every state a check has to tell apart: global shortcuts on and
// off, another clip's shortcut on and off, and the edited clip's own stored version.
struct ShortcutLibrary {
    // Has neither a shortcut nor a trigger, so a test sets exactly the one it needs. Title and
    // text differ in case, "Edited" against "edited", which lets a test see which of the two a
    // saved title came from.
    Clip edited = Clip::create(ClipKind::text, QStringLiteral("Edited"), QStringLiteral("edited"), QString(), QString());
    // Keys 9 and 1 carry the same mask and differ in the enabled flag, so a check that ignored the
    // flag would wrongly refuse key 1.
    QList<Shortcut> globals{Shortcut(QStringLiteral("Quick Paste"), 9, 0x1100, true),
                            Shortcut(QStringLiteral("Shelf"), 1, 0x1100, false)};
    // Holds the stored version of the edited clip, not the edited clip itself. The two share an
    // id, and that is how a check can leave out the clip's own entry.
    ClipList clips;

    ShortcutLibrary()
    {
        // Keys 2, 3 and 5 are used once each in the fixture, so a row's key alone decides which
        // entry it can collide with.
        Clip withShortcut = Clip::create(ClipKind::text, QStringLiteral("A"), QStringLiteral("a"), QString(), QString());
        withShortcut.customShortcut = Shortcut(uuidText(withShortcut.id), 2, 0x1100, true);
        Clip turnedOff = Clip::create(ClipKind::text, QStringLiteral("B"), QStringLiteral("b"), QString(), QString());
        turnedOff.customShortcut = Shortcut(uuidText(turnedOff.id), 3, 0x1100, false);
        // The copy keeps the id of the edited clip. Creating a new clip here would make shortcut 5
        // and trigger ";mine" look like another clip's, and the rows for the clip's own values
        // would fail.
        Clip stored = edited;
        stored.customShortcut = Shortcut(uuidText(edited.id), 5, 0x1100, true);
        stored.trigger = QStringLiteral(";mine");
        Clip triggered = Clip::create(ClipKind::text, QStringLiteral("C"), QStringLiteral("c"), QString(), QString());
        triggered.trigger = QStringLiteral(";abc");
        clips = ClipList{withShortcut, turnedOff, stored, triggered};
    }
};

} // namespace

// The rules of the clip editor: its shortcut, trigger, title and reminder checks, and the key
// names it shows.
class TestClipEditorRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this table with the slot of the same name without "_data" and runs that slot
    // once per row. Rename both together, or the slot's QFETCH calls find no data.
    void shortcutChecks_data()
    {
        // Each value streamed into a row must have exactly its column's type, hence the u suffix
        // on the numbers below: a plain 4 would be an int and not match quint32.
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QString>("sentence");
        // Stands for "no problem". The test turns a missing result into an empty string, and
        // QCOMPARE treats null and empty strings as equal.
        const QString ok;
        // The system keeps five keys with Super alone; any further modifier frees them.
        QTest::newRow("Super+H") << 4u << 0x100u << Validation::kUsedBySystem;
        QTest::newRow("Super+Q") << 12u << 0x100u << Validation::kUsedBySystem;
        QTest::newRow("Super+W") << 13u << 0x100u << Validation::kUsedBySystem;
        QTest::newRow("Super+Tab") << 48u << 0x100u << Validation::kUsedBySystem;
        QTest::newRow("Super+Space") << 49u << 0x100u << Validation::kUsedBySystem;
        // The mask is a sum of bits: 0x300 is Super's 0x100 plus Shift's 0x200. Key 4 is refused
        // with 0x100 but passes here, so the system check must compare the whole mask and not just
        // look for the Super bit.
        QTest::newRow("Shift+Super+H") << 4u << 0x300u << ok;
        QTest::newRow("Control+H") << 4u << 0x1000u << ok;
        QTest::newRow("Alt+Super+Space") << 49u << 0x900u << ok;
        // A usable modifier is needed, and nothing but the four bits is allowed.
        QTest::newRow("Shift alone") << 0u << 0x200u << Validation::kNeedsModifier;
        QTest::newRow("a key alone") << 0u << 0u << Validation::kNeedsModifier;
        // 0x500 is 0x100 plus 0x400. Super alone would be a usable modifier, but the extra bit
        // lies outside the allowed four, so the whole mask is refused, not stripped of that bit.
        QTest::newRow("caps lock bit") << 0u << 0x500u << Validation::kNeedsModifier;
        // This row and the next fix the upper bound: 127 is the last key accepted, and 128 gets
        // the modifier sentence even though its mask is fine.
        QTest::newRow("key 128") << 128u << 0x100u << Validation::kNeedsModifier;
        QTest::newRow("key 127") << 127u << 0x100u << ok;
        // Only enabled shortcuts with the same key and exactly the same mask block.
        QTest::newRow("an enabled global shortcut") << 9u << 0x1100u << Validation::kUsedByCommand;
        // 0x1300 is the shortcut's 0x1100 plus Shift's 0x200, so sharing some of the bits is not a
        // collision.
        QTest::newRow("same key, other mask") << 9u << 0x1300u << ok;
        QTest::newRow("a global shortcut turned off") << 1u << 0x1100u << ok;
        QTest::newRow("another clip's shortcut") << 2u << 0x1100u << Validation::kUsedByClip;
        QTest::newRow("another clip's shortcut turned off") << 3u << 0x1100u << ok;
        QTest::newRow("the clip's own stored shortcut") << 5u << 0x1100u << ok;
    }

    void shortcutChecks()
    {
        QFETCH(quint32, key);
        QFETCH(quint32, mask);
        QFETCH(QString, sentence);
        // Built anew for each row, so no row can affect another.
        const ShortcutLibrary library;
        const auto problem = Validation::problem(key, mask, library.edited.id, library.clips, library.globals);
        QCOMPARE(problem.value_or(QString()), sentence);
    }

    // The first failing check speaks: a global shortcut before another clip's.
    void checksRunInOrder()
    {
        ShortcutLibrary library;
        Clip other = Clip::create(ClipKind::text, QStringLiteral("D"), QStringLiteral("d"), QString(), QString());
        // Key 9 with 0x1100 now belongs to both an enabled global shortcut and an enabled clip
        // shortcut, so the sentence returned shows which list is searched first.
        other.customShortcut = Shortcut(uuidText(other.id), 9, 0x1100, true);
        library.clips.append(other);
        QCOMPARE(Validation::problem(9, 0x1100, library.edited.id, library.clips, library.globals).value_or(QString()), Validation::kUsedByCommand);
        QCOMPARE(Validation::problem(128, 0x100, library.edited.id, library.clips, library.globals).value_or(QString()), Validation::kNeedsModifier);
    }

    void triggers_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("sentence");
        const QString ok;
        QTest::newRow("one letter") << QStringLiteral(";a") << ok;
        // The limit counts what follows the semicolon: 48 letters pass, making 49 characters in
        // all, and 49 letters are refused below.
        QTest::newRow("48 letters") << QStringLiteral(";") + QString(48, u'x') << ok;
        QTest::newRow("digits and underscore") << QStringLiteral(";a_1") << ok;
        // An empty trigger means the clip has none. It has no semicolon either, so it passes only
        // if it is let through before the pattern is applied.
        QTest::newRow("empty is never tested") << QString() << ok;
        QTest::newRow("a semicolon alone") << QStringLiteral(";") << ClipEditorRules::kTriggerPattern;
        QTest::newRow("49 letters") << QStringLiteral(";") + QString(49, u'x') << ClipEditorRules::kTriggerPattern;
        QTest::newRow("no semicolon") << QStringLiteral("hello") << ClipEditorRules::kTriggerPattern;
        QTest::newRow("a space after it") << QStringLiteral("; a") << ClipEditorRules::kTriggerPattern;
        // Only unaccented letters fit, so a pattern that accepts any Unicode letter would break
        // this row.
        QTest::newRow("accented letter") << QStringLiteral(";caf\u00e9") << ClipEditorRules::kTriggerPattern;
        // Trimming first would turn this into ";abc", which another clip uses, and give the other
        // sentence. The pattern sentence shows that the text is judged as typed.
        QTest::newRow("trailing space") << QStringLiteral(";abc ") << ClipEditorRules::kTriggerPattern;
        // In Qt's regular expressions a plain $ also matches just before a final line feed, so a
        // pattern ending that way would let this one through.
        QTest::newRow("trailing line feed") << QStringLiteral(";abc\n") << ClipEditorRules::kTriggerPattern;
        // Another clip's trigger blocks only as exactly the same text; the clip's own never.
        QTest::newRow("another clip's trigger") << QStringLiteral(";abc") << ClipEditorRules::kTriggerInUse;
        QTest::newRow("differs in case only") << QStringLiteral(";ABC") << ok;
        QTest::newRow("the clip's own stored trigger") << QStringLiteral(";mine") << ok;
    }

    void triggers()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, sentence);
        const ShortcutLibrary library;
        QCOMPARE(ClipEditorRules::triggerProblem(trigger, library.edited.id, library.clips).value_or(QString()), sentence);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("saved");
        // One visible character made of three emoji of two UTF-16 units each and two joiners of
        // one unit, eight units in all.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("its own title") << QStringLiteral("Mine") << QStringLiteral("text") << QStringLiteral("Mine");
        // A title of only spaces and tabs gives way to the text, which is taken over untrimmed,
        // with its leading spaces and line feed.
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t ") << QStringLiteral("  body\n") << QStringLiteral("  body\n");
        QTest::newRow("a line feed is a title") << QStringLiteral("\n") << QStringLiteral("body") << QStringLiteral("\n");
        QTest::newRow("empty with empty text") << QString() << QString() << QString();
        // 100 families are 800 code units, and the expected 90 are 720. Cutting at 90 units
        // instead would keep 11 families and a broken piece of the twelfth.
        QTest::newRow("90 characters, not code units") << QString() << family.repeated(100) << family.repeated(90);
        // 95 pairs are 190 code units, and the 90 kept are 180. Counting CR and LF separately
        // would keep only 45 pairs.
        QTest::newRow("CR LF is one character") << QString() << QStringLiteral("\r\n").repeated(95)
                                                << QStringLiteral("\r\n").repeated(90);
    }

    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, saved);
        QCOMPARE(ClipEditorRules::committedTitle(title, text), saved);
    }

    // The steps before saving: a refusal stops where it happens, the fields after it as they were.
    void prepare()
    {
        const ShortcutLibrary library;
        const Date when = Date::fromUnix(2'000'000'000);
        // The first flag says whether a reminder is wanted, and the last whether the source offers
        // return reminders. The date is only used when the first is set.
        const ClipEditorRules::ReminderFields on{true, when, true};

        // A shortcut of the clip's own that is turned off is kept without checks; its id becomes
        // the clip's id text.
        Clip clip = library.edited;
        clip.title.clear();
        // Key and mask equal those of the enabled global shortcut, so passing proves that the
        // checks were skipped for a shortcut that is off.
        clip.customShortcut = Shortcut(QStringLiteral("stale"), 9, 0x1100, false);
        clip.remindOnReturn = true;
        QCOMPARE(ClipEditorRules::prepare(clip, on, library.clips, library.globals).value_or(QString()), QString());
        QCOMPARE(clip.customShortcut->id, uuidText(clip.id));
        QCOMPARE(clip.customShortcut->key, 9u);
        QVERIFY(!clip.customShortcut->enabled);
        // The cleared title was filled from the text: the lowercase "edited" cannot be the clip's
        // former title "Edited".
        QCOMPARE(clip.title, QStringLiteral("edited"));
        QVERIFY(clip.reminder == std::optional<Date>(when));
        QVERIFY(clip.remindOnReturn);

        // The same shortcut turned on is refused before anything else changes.
        clip = library.edited;
        // Cleared so that an early stop can be seen: had the title step run, it would hold
        // "edited".
        clip.title.clear();
        clip.customShortcut = Shortcut(QStringLiteral("stale"), 9, 0x1100, true);
        QCOMPARE(ClipEditorRules::prepare(clip, on, library.clips, library.globals).value_or(QString()), Validation::kUsedByCommand);
        QCOMPARE(clip.customShortcut->id, QStringLiteral("stale"));
        QVERIFY(clip.title.isEmpty());

        // A trigger refused after the shortcut passed: the shortcut's id is already set, the
        // title and the reminder are not.
        clip = library.edited;
        clip.title.clear();
        // No shortcut in the library uses key 6, so this one passes and the trigger check is
        // reached.
        clip.customShortcut = Shortcut(QStringLiteral("stale"), 6, 0x1100, true);
        clip.trigger = QStringLiteral(";abc");
        QCOMPARE(ClipEditorRules::prepare(clip, on, library.clips, library.globals).value_or(QString()), ClipEditorRules::kTriggerInUse);
        // The clip is changed in place step by step, and a refusal does not undo earlier steps.
        // After a refusal it may therefore be partly updated.
        QCOMPARE(clip.customShortcut->id, uuidText(clip.id));
        QVERIFY(clip.title.isEmpty());
        QVERIFY(!clip.reminder);

        // "Remind me" off clears the reminder; a source without return reminders clears that.
        clip = library.edited;
        clip.reminder = when;
        clip.remindOnReturn = true;
        // The date is still passed while its flag is false, so the cleared reminder shows that the
        // flag decides, not the presence of a date.
        QCOMPARE(ClipEditorRules::prepare(clip, {false, when, false}, library.clips, library.globals).value_or(QString()), QString());
        QVERIFY(!clip.reminder);
        QVERIFY(!clip.remindOnReturn);
    }

    void schedules_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<std::optional<double>>("opened");
        QTest::addColumn<bool>("openedOnReturn");
        QTest::addColumn<std::optional<double>>("saved");
        QTest::addColumn<bool>("savedOnReturn");
        QTest::addColumn<bool>("schedules");
        // Typed to match its columns. Streaming std::nullopt directly would give a row value of
        // another type.
        const std::optional<double> none;
        QTest::newRow("a new note with a reminder") << true << none << false << std::optional<double>(10) << false << true;
        QTest::newRow("a new note without") << true << none << false << none << false << false;
        // Saving with the same date and flag must not schedule again. Only a difference from the
        // opened clip counts, not the mere presence of a reminder.
        QTest::newRow("reminder left as it was") << false << std::optional<double>(10) << false << std::optional<double>(10) << false << false;
        QTest::newRow("another date") << false << std::optional<double>(10) << false << std::optional<double>(20) << false << true;
        QTest::newRow("a new reminder") << false << none << false << std::optional<double>(20) << false << true;
        // The date stays at 10 and only the flag changes, so comparing dates alone would miss this
        // case.
        QTest::newRow("on return turned on") << false << std::optional<double>(10) << false << std::optional<double>(10) << true << true;
        QTest::newRow("on return left on") << false << none << true << none << true << false;
        // Removing a reminder is a change too, but it leaves nothing to schedule.
        QTest::newRow("reminder turned off") << false << std::optional<double>(10) << false << none << false << false;
    }

    void schedules()
    {
        QFETCH(bool, isNew);
        QFETCH(std::optional<double>, opened);
        QFETCH(bool, openedOnReturn);
        QFETCH(std::optional<double>, saved);
        QFETCH(bool, savedOnReturn);
        QFETCH(bool, schedules);
        auto date = [](std::optional<double> seconds) { return seconds ? std::optional<Date>(Date(*seconds)) : std::nullopt; };
        Clip before = Clip::create(ClipKind::text, QString(), QStringLiteral("x"), QString(), QString());
        before.reminder = date(opened);
        before.remindOnReturn = openedOnReturn;
        // Copied rather than created, so that the two clips share an id and can differ only in the
        // two reminder fields set below.
        Clip after = before;
        after.reminder = date(saved);
        after.remindOnReturn = savedOnReturn;
        // A new clip is expressed by having no earlier version. The opened values of such a row
        // are then not passed on.
        QCOMPARE(ClipEditorRules::schedules(after, isNew ? std::nullopt : std::optional<Clip>(before)), schedules);
    }

    void content_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<bool>("content");
        QTest::newRow("spaces and line feeds") << QStringLiteral(" \n\t\r\n ") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("a word") << QStringLiteral("  a ") << false << true;
        QTest::newRow("an image without text") << QString() << true << true;
    }

    void content()
    {
        QFETCH(QString, text);
        QFETCH(bool, attachment);
        QFETCH(bool, content);
        // Every row uses the image kind, including those expected to have no content, so the kind
        // by itself must not count as content.
        Clip clip = Clip::create(ClipKind::image, QString(), text, QString(), QString());
        if (attachment)
            clip.assetPaths = {QStringLiteral("Assets/5C3E4C59-4E2B-4E4D-8B33-9D2C8E0B6C11/a.png")};
        QCOMPARE(ClipEditorRules::hasContent(clip), content);
    }
};

// The include below brings in the generated meta-object code. It is needed because a class with
// Q_OBJECT is defined in this source file and not in a header, and it has to come after the class.
ONDREL_TEST(TestClipEditorRules)
#include "TestClipEditorRules.moc"
