/*
 * Tests the plain data types of the library: clips, collections, rules, shortcuts and clip kinds.
 * Clips come from Clip::create, and the checks look at the fields it fills in, the title it picks
 * and the equality of whole values. makeClipRef turns a clip into a shared record, and two tests
 * follow where the record's title characters are stored, one of them also after encoding and
 * decoding. A slot ending in _data fills a table, and Qt Test runs the slot of the same name
 * without the suffix once per row, so the columns must match its QFETCH lines by name and type.
 */
#include "TestRegistry.h"

#include "model/LibraryCoding.h"
#include "model/Models.h"
#include "util/Clock.h"

#include <QtTest>

using namespace ondrel;

class TestModels : public QObject {
    Q_OBJECT
private slots:
    // With a null title, create takes the first non-empty line of the text and cuts it to 90
    // characters, or uses a fixed title when no such line exists. A given title is kept as it is.
    void newClipTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first non-empty line") << QString() << QStringLiteral("\n\nHello\nWorld") << QStringLiteral("Hello");
        QTest::newRow("empty text") << QString() << QString() << QStringLiteral("Untitled clip");
        QTest::newRow("only line feeds") << QString() << QStringLiteral("\n\n\n") << QStringLiteral("Untitled clip");
        // Two spaces count as a given title, so nothing is derived from "abc". A check on the
        // trimmed title would break this row.
        QTest::newRow("given title of spaces kept") << QStringLiteral("  ") << QStringLiteral("abc") << QStringLiteral("  ");
        // The first line holds only spaces but is not empty, so it wins over "x" and is not
        // trimmed.
        QTest::newRow("spaces of the line kept") << QString() << QStringLiteral("  \nx") << QStringLiteral("  ");
        QTest::newRow("200 characters cut to 90") << QString() << QString(200, u'a') << QString(90, u'a');
        // A family emoji of seven code points is one character.
        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        // The cut counts what a reader sees as one character, not code units. One family is 11
        // UTF-16 units (four surrogate pairs and three joiners), so the 90 kept characters take
        // 990 units, and a cut at 90 units would fall inside an emoji.
        QTest::newRow("emoji counts once") << QString() << family.repeated(100) << family.repeated(90);
        // CR LF is a single character here and differs from a lone line feed, so the title runs
        // across it. "ab", CR LF, "cd", CR LF make 6 characters, which leaves 84 of the 90 for the
        // x run.
        QTest::newRow("CR LF is not a line break")
            << QString() << QStringLiteral("ab\r\ncd\r\n") + QString(100, u'x')
            << QStringLiteral("ab\r\ncd\r\n") + QString(84, u'x');
        // 95 pairs are cut to 90 pairs, which is 180 code units. The text also does not count as a
        // run of empty lines, so the fallback title is not used.
        QTest::newRow("CR LF pair counts once")
            << QString() << QStringLiteral("\r\n").repeated(95) << QStringLiteral("\r\n").repeated(90);
    }

    void newClipTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const Clip c = Clip::create(ClipKind::text, title, text, QStringLiteral("App"), QStringLiteral("app"));
        QCOMPARE(c.title, expected);
        // The text is stored whole, even in the rows where the title was cut or replaced by the
        // fallback.
        QCOMPARE(c.text, text);
    }

    void newClipFields()
    {
        // Fixes the time that create reads, so the dates and the manual order can be compared with
        // known values. Without it they would differ on each run.
        Clock::Override clock(Date::fromUnix(1750000000.5));
        const Clip a = Clip::create(ClipKind::link, QString(), QStringLiteral("x"), QStringLiteral("S"), QStringLiteral("b"));
        QCOMPARE(a.createdAt, Date::fromUnix(1750000000.5));
        QCOMPARE(a.modifiedAt, a.createdAt);
        QCOMPARE(a.lastUsedAt, a.createdAt);
        // The manual order is the negated creation time, so a newer clip gets a smaller number and
        // sorts first in ascending order. QCOMPARE on doubles allows a relative error of 1e-12,
        // about 0.002 here, so a lost half second would still be noticed.
        QCOMPARE(a.manualOrder, -1750000000.5);
        QCOMPARE(a.column, QStringLiteral("Saved"));
        QVERIFY(!a.customShortcut && !a.collectionID && !a.fingerprint && !a.richText && !a.parts && !a.reminder);
        QVERIFY(!a.favorite && !a.pinned && !a.remindOnReturn && !a.isDemo);
        QCOMPARE(a.useCount, qint64(0));
        // Makes the second clip newer. Its order may then not be greater than the first one's, and
        // equal content must still get an id of its own.
        clock.advance(1);
        const Clip b = Clip::create(ClipKind::link, QString(), QStringLiteral("x"), QStringLiteral("S"), QStringLiteral("b"));
        QVERIFY(b.manualOrder <= a.manualOrder);
        QVERIFY(a.id != b.id);
    }

    void searchTextAndEquality()
    {
        Clip c = Clip::create(ClipKind::text, QStringLiteral("A"), QStringLiteral("B"), QString(), QString());
        // The two spaces at the end are part of the expected value, so searchText must neither
        // trim its result nor skip empty pieces.
        QCOMPARE(c.searchText(), QStringLiteral("A B  "));
        Clip d = c;
        QVERIFY(c == d);
        d.isDemo = true;
        QVERIFY(!(c == d));
        // Starts again from an equal copy, so that the parts are the only difference left and
        // isDemo cannot cause the inequality.
        d = c;
        d.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("p"), {QStringLiteral("Assets/X/y")})};
        QVERIFY(!(c == d));
    }

    // Whether the characters of `part` lie inside those of `whole` (one buffer, not a copy).
    static bool within(const QString &part, const QString &whole)
    {
        // An empty part counts as outside, because it has no characters to share. constData does
        // not detach, so asking leaves both buffers as they are. For "cat" in "concatenate" the
        // part starts at offset 3 and ends at 6, within the 11 characters.
        return !part.isEmpty() && part.constData() >= whole.constData()
               && part.constData() + part.size() <= whole.constData() + whole.size();
    }

    // The column "shared" says whether the record's title must lie inside the buffer of its text
    // or must have characters of its own.
    void recordTitleSharesText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("shared");
        QTest::newRow("derived from the first line") << QString() << QStringLiteral("Hello\nWorld") << QStringLiteral("Hello") << true;
        QTest::newRow("derived after empty lines") << QString() << QStringLiteral("\n\n  Hi\nx") << QStringLiteral("  Hi") << true;
        QTest::newRow("derived, cut to 90") << QString() << QString(200, u'a') << QString(90, u'a') << true;
        QTest::newRow("the whole text") << QStringLiteral("one line") << QStringLiteral("one line") << QStringLiteral("one line") << true;
        // The title is found anywhere in the text, not only at the start of a line.
        QTest::newRow("given, inside the text") << QStringLiteral("cat") << QStringLiteral("concatenate") << QStringLiteral("cat") << true;
        // The comparison is by exact case: "invoice 12" holds no "Invoice", and sharing would
        // change the title to a small letter.
        QTest::newRow("given, not in the text") << QStringLiteral("Invoice") << QStringLiteral("invoice 12") << QStringLiteral("Invoice") << false;
        QTest::newRow("longer than the text") << QStringLiteral("abcd") << QStringLiteral("abc") << QStringLiteral("abcd") << false;
        // The fallback title has no counterpart in the text, so it can never be shared.
        QTest::newRow("empty text") << QString() << QString() << QStringLiteral("Untitled clip") << false;
    }

    // A record's title that is a part of its text holds no copy of it, and reads, compares,
    // encodes and decodes as the same title.
    void recordTitleSharesText()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, shared);
        // A copied text, as the clipboard or the library file gives it (not a literal).
        text = QString::fromUtf8(text.toUtf8());
        ClipRef record = makeClipRef(Clip::create(ClipKind::text, title, text, QStringLiteral("App"), QStringLiteral("app")));
        QCOMPARE(record->title, expected);
        // Inside the text, the title is followed by the text's next character, such as the line
        // feed after "Hello", and not by a terminating null. Size, hash and encoding must
        // therefore go by the stored length.
        QCOMPARE(record->title.size(), expected.size());
        QCOMPARE(record->text, text);
        QCOMPARE(within(record->title, record->text), shared);
        QCOMPARE(qHash(record->title), qHash(expected));
        QCOMPARE(record->title.toUtf8(), expected.toUtf8());

        // The single-clip round trip checks values only. The library round trip below checks the
        // sharing as well.
        const Clip decoded = coding::decodeClip(coding::encodeClip(*record));
        QCOMPARE(decoded.title, expected);
        QCOMPARE(decoded.text, text);

        // A library read from its document holds its records the same way.
        LibrarySnapshot library;
        library.clips.append(record);
        const LibrarySnapshot read = coding::decodeLibrary(coding::encodeLibrary(library));
        // QCOMPARE leaves the test on a mismatch, so first() is not called on an empty list.
        QCOMPARE(read.clips.size(), 1);
        QCOMPARE(read.clips.first().title, expected);
        QCOMPARE(within(read.clips.first().title, read.clips.first().text), shared);
    }

    // A shared title is an ordinary string to its users: a change to a copy, or to the title of
    // an edited clip, never touches the record's text, and a title outlives the record it came from.
    void sharedTitleIsItsOwnString()
    {
        const QString text = QStringLiteral("First line\n") + QString(1000, u'x');
        ClipRef record = makeClipRef(Clip::create(ClipKind::text, QString(), text, QString(), QString()));
        // The rest of the test means something only if the title really shares the text's buffer
        // at the start.
        QVERIFY(within(record->title, record->text));

        // Both changes must land in a buffer of the copy. Written into the shared characters, the
        // "!" would replace the line feed that follows the ten characters of the title in the
        // text.
        QString copy = record->title;
        copy.append(u'!');
        copy[0] = u'f';
        QCOMPARE(copy, QStringLiteral("first line!"));
        QCOMPARE(record->title, QStringLiteral("First line"));
        QCOMPARE(record->text, text);

        // An edit that replaces the text keeps the title in a buffer of its own, not in the
        // earlier text's.
        Clip edited = *record;
        edited.text = QStringLiteral("Another text");
        ClipRef after = makeClipRef(std::move(edited));
        QCOMPARE(after->title, QStringLiteral("First line"));
        // The record is still alive here, so its buffer is a valid one to compare with. A title
        // left in the old text would keep all 1011 characters in memory for the sake of ten.
        QVERIFY(!within(after->title, record->text));

        // The last holder of a title changes it in place without disturbing anything else.
        Clip alone = *record;
        // Gives up the record, and the next line gives up this clip's own text. The title must
        // stay readable and changeable without either.
        record.reset();
        alone.text.clear();
        alone.title.append(u'.');
        QCOMPARE(alone.title, QStringLiteral("First line."));
        alone.title.append(QStringLiteral(" And a longer ending than the buffer holds"));
        QCOMPARE(alone.title, QStringLiteral("First line. And a longer ending than the buffer holds"));
        // The title made from the edit is a separate string, so the appends above must not show up
        // in it.
        QCOMPARE(after->title, QStringLiteral("First line"));
    }

    void kinds()
    {
        // Raw values are matched by case: "Text" gives no kind, although ClipKind::text exists.
        // Unknown names give an empty result, not a default kind.
        QVERIFY(!clipkind::fromRawValue(std::string_view("Text")));
        QCOMPARE(clipkind::fromRawValue(std::string_view("combined")), ClipKind::combined);
        // Labels are not just the raw name with a capital: SVG is written in capitals throughout,
        // Color is not.
        QCOMPARE(clipkind::label(ClipKind::svg), QStringLiteral("SVG"));
        QCOMPARE(clipkind::label(ClipKind::color), QStringLiteral("Color"));
        // A new kind has to raise this count, and text has to stay first.
        QCOMPARE(clipkind::allKinds().size(), 9);
        QCOMPARE(clipkind::allKinds().first(), ClipKind::text);
    }

    void defaultShortcuts()
    {
        const auto &list = Shortcut::defaults();
        QCOMPARE(list.size(), 20);
        int disabled = 0;
        for (const Shortcut &s : list)
            disabled += s.enabled ? 0 : 1;
        QCOMPARE(disabled, 1);
        // The checks go by position, so a default inserted earlier in the list shifts all that
        // follow. Position 4 is the single disabled entry counted above.
        QCOMPARE(list.at(4).id, QStringLiteral("Sequential paste"));
        QVERIFY(!list.at(4).enabled);
        QCOMPARE(list.at(5), Shortcut(QStringLiteral("Recent 0"), 29, 0x1100, true));
        // Recent 0 at position 5 and Recent 9 at 14 leave room for exactly eight entries between
        // them, and the favorites start right after.
        QCOMPARE(list.at(14), Shortcut(QStringLiteral("Recent 9"), 25, 0x1100, true));
        QCOMPARE(list.at(15), Shortcut(QStringLiteral("Favorite 1"), 18, 0x1900, true));
        QCOMPARE(Shortcut::saveClipboard(), Shortcut(QStringLiteral("Save Current Clipboard"), 8, 4864, true));
        // This shortcut and the one above share 8 as their second value. The third tells them
        // apart: 4864 is 0x1300 and 768 is 0x300, which differ in the one bit 0x1000.
        QCOMPARE(Shortcut::multiClip(), Shortcut(QStringLiteral("Multi-Clip"), 8, 768, true));
    }

    void collections()
    {
        const ClipCollection c = ClipCollection::create(QStringLiteral("Work"));
        QCOMPARE(c.color, QStringLiteral("#0080FF"));
        QVERIFY(c.modifiedAt.has_value());
        // The order matters, and the first name is the column that a new clip starts in.
        QCOMPARE(c.columns, (QStringList{QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")}));
        ClipCollection legacy = c;
        legacy.modifiedAt.reset();
        // Without a modification date the answer is one fixed date, not the current time, so
        // repeated calls agree. A collection with a date answers with its own.
        QCOMPARE(legacy.syncModifiedAt(), Date(-978307200));
        QCOMPARE(c.syncModifiedAt(), *c.modifiedAt);
    }

    // Set conditions must all hold, and an empty string or a kind of -1 sets none. A rule without
    // any condition matches nothing, so a blank rule does not catch every clip.
    void ruleMatching_data()
    {
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("matches");
        // The clip: text "Your invoice is ready", source "Browser", bundle "org.Safari.browser", kind text.
        QTest::newRow("no conditions") << QString() << QString() << -1 << true << false;
        // The word is in the text, so only the disabled state keeps this rule from matching.
        QTest::newRow("disabled") << QStringLiteral("invoice") << QString() << -1 << false << false;
        QTest::newRow("contains, case-insensitive") << QStringLiteral("INVOICE") << QString() << -1 << true << true;
        QTest::newRow("contains misses") << QStringLiteral("receipt") << QString() << -1 << true << false;
        // "safari" appears only in the bundle, and with a capital there, so the source condition
        // looks beyond the name and ignores case.
        QTest::newRow("source by bundle") << QString() << QStringLiteral("safari") << -1 << true << true;
        QTest::newRow("source by name") << QString() << QStringLiteral("brows") << -1 << true << true;
        QTest::newRow("source misses") << QString() << QStringLiteral("mail") << -1 << true << false;
        // A space is a real condition. Trimming it would leave the rule without conditions, and it
        // would stop matching.
        QTest::newRow("single space matches") << QStringLiteral(" ") << QString() << -1 << true << true;
        // A kind alone is enough to make the rule count as having a condition.
        QTest::newRow("kind only, same") << QString() << QString() << int(ClipKind::text) << true << true;
        QTest::newRow("kind only, other") << QString() << QString() << int(ClipKind::image) << true << false;
        QTest::newRow("all set, all hold") << QStringLiteral("ready") << QStringLiteral("Safari") << int(ClipKind::text)
                                           << true << true;
        // Same as the row above but for the kind: one failed condition outweighs two that hold.
        QTest::newRow("all set, kind fails") << QStringLiteral("ready") << QStringLiteral("Safari")
                                             << int(ClipKind::link) << true << false;
    }

    void ruleMatching()
    {
        QFETCH(QString, contains);
        QFETCH(QString, source);
        QFETCH(int, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, matches);
        const Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("Your invoice is ready"),
                                       QStringLiteral("Browser"), QStringLiteral("org.Safari.browser"));
        SmartRule r = SmartRule::create();
        r.contains = contains;
        r.source = source;
        if (kind >= 0)
            r.kind = ClipKind(kind);
        r.enabled = enabled;
        // This is not a condition: the clip is no favorite, and the rows that expect a match still
        // get one.
        r.favorite = true;
        QCOMPARE(r.matches(clip), matches);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included below it.
ONDREL_TEST(TestModels)
#include "TestModels.moc"
