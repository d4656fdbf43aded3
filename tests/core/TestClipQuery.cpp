/*
 * Checks how a typed search string is split into terms, kinds and applications, which clips the
 * result matches, and how a clip list is then filtered, sorted and cut to a limit. Table-driven
 * tests get their rows from the function of the same name ending in _data; the others build their
 * clips in place. The parsing tests come first, and later ones rely on those rules when they pass
 * strings such as "@code" to ClipLogic. The fast paths, namely narrowing, position lists, limits,
 * SearchTerm and sort keys, are compared with a slower or plainer way of getting the same answer.
 * Sorting depends on the default locale, so it is set around every test.
 */
#include "TestRegistry.h"

#include "logic/ClipLogic.h"
#include "logic/ClipQuery.h"
#include "logic/LocalizedCompare.h"

#include <QtTest>

using namespace ondrel;

// QtTest keeps column values by meta-type, so a list of kinds needs one before addColumn and
// QFETCH can carry it.
Q_DECLARE_METATYPE(QList<ondrel::ClipKind>)

namespace {

// Title and text get the same string, so a term can match through either. Tests that must tell the
// two apart overwrite one of them afterwards. Source, dates and counters keep their defaults.
Clip makeClip(const QString &title, ClipKind kind = ClipKind::text)
{
    Clip c;
    c.id = QUuid::createUuid();
    c.kind = kind;
    c.title = title;
    c.text = title;
    return c;
}

// Keeps the order of the clips, so comparing the result checks which clips passed and how they
// were sorted.
QStringList titles(const QList<Clip> &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.title);
    return out;
}

} // namespace

class TestClipQuery : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init() before and cleanup() after each test function, once per data row. The
    // fixed English locale makes title sorting independent of the machine, and cleanup() leaves
    // the C locale behind even when a test has changed the default itself.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void parse_data()
    {
        // The expected lists are in the order of the search text, with kinds and applications
        // taken out of the terms. A token becomes a kind if its name is one, ignoring case and a
        // final s; otherwise it is an application.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QList<ClipKind>>("types");
        QTest::addColumn<QStringList>("apps");
        using L = QList<ClipKind>;
        QTest::newRow("kind and term") << QStringLiteral("@image report") << QStringList{"report"} << L{ClipKind::image}
                                       << QStringList{};
        // "images" is not a kind as it stands; without the final s it is "image", so the plural
        // selects the same kind and leaves no application behind.
        QTest::newRow("plural kind") << QStringLiteral("@images") << QStringList{} << L{ClipKind::image} << QStringList{};
        QTest::newRow("capital kind") << QStringLiteral("@IMAGES") << QStringList{} << L{ClipKind::image}
                                      << QStringList{};
        QTest::newRow("texts") << QStringLiteral("@texts") << QStringList{} << L{ClipKind::text} << QStringList{};
        // Case is ignored for recognising kinds, but an application name is stored exactly as
        // typed; ignoring its case is left to matching.
        QTest::newRow("app as typed") << QStringLiteral("@Firefox") << QStringList{} << L{} << QStringList{"Firefox"};
        // Dropping the s gives "Note", which is not a kind either, so the name stays whole. Losing
        // the s here would make the token match more applications than were asked for.
        QTest::newRow("final s kept for apps") << QStringLiteral("@Notes") << QStringList{} << L{}
                                               << QStringList{"Notes"};
        // Quotes let a name contain blanks. Without them "@Visual Studio Code" would end at the
        // first blank and leave "Studio" and "Code" as terms.
        QTest::newRow("quoted app and a term")
            << QStringLiteral("@\"Visual Studio Code\" deploy") << QStringList{"deploy"} << L{}
            << QStringList{"Visual Studio Code"};
        // A quoted token is always an application, so an application named like a kind can be
        // searched for; the bare token still names the kind.
        QTest::newRow("quoted kind name is an app") << QStringLiteral("@\"links\"") << QStringList{} << L{}
                                                    << QStringList{"links"};
        // Both forms in one search: the quoted one goes to the applications and the bare one to
        // the kinds, so neither replaces the other.
        QTest::newRow("app named like a kind") << QStringLiteral("@\"Code\" @Code") << QStringList{}
                                               << L{ClipKind::code} << QStringList{"Code"};
        QTest::newRow("quoted app named Files") << QStringLiteral("@\"Files\" x") << QStringList{"x"} << L{}
                                                << QStringList{"Files"};
        // An at sign opens a token just at the start of a word, so a mail address stays one term.
        QTest::newRow("at sign inside a word") << QStringLiteral("mail me@example.com") << QStringList{"mail", "me@example.com"}
                                               << L{} << QStringList{};
        // With no name after it the at sign is an ordinary term and is searched for literally.
        QTest::newRow("lone at sign") << QStringLiteral("a @ b") << QStringList{"a", "@", "b"} << L{} << QStringList{};
        QTest::newRow("two kinds") << QStringLiteral("@image @link") << QStringList{} << L{ClipKind::image, ClipKind::link}
                                   << QStringList{};
        // Tab, carriage return and line feed separate words as a space does, and the pair "\r\n"
        // does not produce an empty term between them.
        QTest::newRow("tokens mixed with terms")
            << QStringLiteral("alpha @code beta\t@Firefox\r\ngamma") << QStringList{"alpha", "beta", "gamma"}
            << L{ClipKind::code} << QStringList{"Firefox"};
        QTest::newRow("token after a line break") << QStringLiteral("x\n@svg") << QStringList{"x"} << L{ClipKind::svg}
                                                  << QStringList{};
        // With no closing quote the token runs to the next blank like a bare one, and the opening
        // quote stays part of the name: five characters, not four.
        QTest::newRow("unclosed quote is a run") << QStringLiteral("@\"open") << QStringList{} << L{}
                                                 << QStringList{"\"open"};
        // An empty quoted name would be contained in every source, so the two quote characters are
        // kept as the name instead.
        QTest::newRow("empty quotes are a run") << QStringLiteral("@\"\"") << QStringList{} << L{} << QStringList{"\"\""};
        QTest::newRow("combineds") << QStringLiteral("@combineds") << QStringList{} << L{ClipKind::combined}
                                   << QStringList{};
        // Blanks alone must give no terms at all, not one empty term.
        QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << QStringList{} << L{} << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{} << L{} << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, terms);
        QFETCH(QList<ClipKind>, types);
        QFETCH(QStringList, apps);
        const ClipQuery q(search);
        // QCOMPARE on lists also compares length and order, so an extra, missing or swapped entry
        // fails the row.
        QCOMPARE(q.terms, terms);
        QCOMPARE(q.types, types);
        QCOMPARE(q.apps, apps);
    }

    void matches_data()
    {
        // Terms must all be found, while one matching kind and one matching application are
        // enough. The groups are then combined, so a clip has to satisfy each group that is
        // present.
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("matched");
        // The clip: a text clip from "Browser" (org.example.WebBrowser), title "Quarterly Report",
        // text "numbers for Q3", recognised text "Whiteboard".
        QTest::newRow("empty query") << QString() << true;
        QTest::newRow("term in title, any case") << QStringLiteral("quarterly") << true;
        QTest::newRow("term in text") << QStringLiteral("NUMBERS") << true;
        QTest::newRow("term in source") << QStringLiteral("browser") << true;
        QTest::newRow("term only in recognised text") << QStringLiteral("whiteboard") << true;
        // Plain terms look at title, text, source and recognised text. The bundle identifier is
        // left out, though an application token does search it, as the "@example" row shows.
        QTest::newRow("term only in bundle id") << QStringLiteral("org.example") << false;
        QTest::newRow("both terms") << QStringLiteral("report q3") << true;
        // "report" is in the title but "q4" is nowhere, and one missing term is enough to reject
        // the clip.
        QTest::newRow("one term missing") << QStringLiteral("report q4") << false;
        QTest::newRow("app token any case") << QStringLiteral("@BROWSER") << true;
        QTest::newRow("app token in bundle id") << QStringLiteral("@example") << true;
        QTest::newRow("app token, other app") << QStringLiteral("@Terminal") << false;
        // Several applications are alternatives: Terminal fails, Browser matches, so the clip
        // passes. Requiring both would reject it, since a clip has a single source.
        QTest::newRow("either app") << QStringLiteral("@Terminal @Browser") << true;
        // The clip's source must contain the token, not the other way round, and "Browser" does
        // not contain "Browsers".
        QTest::newRow("plural app token") << QStringLiteral("@Browsers") << false;
        QTest::newRow("kind token") << QStringLiteral("@text") << true;
        QTest::newRow("other kind") << QStringLiteral("@image") << false;
        QTest::newRow("either kind") << QStringLiteral("@image @texts") << true;
        QTest::newRow("kind, app and term") << QStringLiteral("@text @browser report") << true;
        // The clip's text has the composed é as one character, while this term spells it as e
        // followed by U+0301. Both spellings have to find the same clip.
        QTest::newRow("decomposed accent in term") << QStringLiteral("cafe\u0301") << true;
        QTest::newRow("composed accent, any case") << QStringLiteral("CAF\u00c9") << true;
    }
    void matches()
    {
        QFETCH(QString, search);
        QFETCH(bool, matched);
        // Each field gets words that no other searched field has, so a row shows which field was
        // looked at. The clip is of kind text by default, which the kind rows depend on.
        Clip c = makeClip(QStringLiteral("Quarterly Report"));
        c.text = QStringLiteral("numbers for Q3 at the caf\u00e9");
        c.source = QStringLiteral("Browser");
        c.sourceBundleID = QStringLiteral("org.example.WebBrowser");
        c.ocr = QStringLiteral("Whiteboard");
        QCOMPARE(ClipQuery(search).matches(c), matched);
    }

    // A query narrows a wider one only when every clip it matches is matched by the wider one:
    // told from the texts alone, and checked here against clips that differ in case, accents
    // and spelling.
    void narrows_data()
    {
        // A true row promises that the clips passing "search" are a subset of those passing
        // "wider", which is what allows a filter to retest just the earlier result. A false row
        // makes no such promise, even where the subset happens to hold.
        QTest::addColumn<QString>("wider");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("narrower");
        QTest::newRow("a letter added") << QStringLiteral("inv") << QStringLiteral("invo") << true;
        // Matching looks for a term anywhere in a field, so the old term may be in any place of
        // the new one: "invo" contains "nvo" though it does not start with it.
        QTest::newRow("a letter in front") << QStringLiteral("nvo") << QStringLiteral("invo") << true;
        QTest::newRow("from nothing") << QString() << QStringLiteral("i") << true;
        QTest::newRow("the same text") << QStringLiteral("cafe") << QStringLiteral("cafe") << true;
        // The first term is unchanged and "me" is one more condition, which can remove clips but
        // not add any.
        QTest::newRow("another term added") << QStringLiteral("invoice") << QStringLiteral("invoice me") << true;
        QTest::newRow("a letter taken back") << QStringLiteral("invo") << QStringLiteral("inv") << false;
        QTest::newRow("another letter") << QStringLiteral("inv") << QStringLiteral("inx") << false;
        // Matching ignores case, so this really is a narrower search, but the answer is drawn from
        // the texts as typed. Saying false costs a full test of the clips and loses none.
        QTest::newRow("other case") << QStringLiteral("Inv") << QStringLiteral("invo") << false;
        QTest::newRow("accent added, composed") << QStringLiteral("caf") << QStringLiteral("café") << true;
        QTest::newRow("accent on the last letter") << QStringLiteral("cafe") << QStringLiteral("café") << false;
        // In code units a decomposed é starts with a plain e, so the new text appears to extend
        // "cafe". A clip with the composed é would match it and yet not match "cafe", so the
        // longer text is no proof of a subset.
        QTest::newRow("decomposed accent on it") << QStringLiteral("cafe") << QStringLiteral("café") << false;
        // A differing set of kinds or applications counts as not narrower, even when the added
        // token could just remove clips.
        QTest::newRow("kind token added") << QStringLiteral("invo") << QStringLiteral("invo @text") << false;
        QTest::newRow("app token grows") << QStringLiteral("@Bro") << QStringLiteral("@Brow") << false;
        // With the kinds equal on both sides, the terms alone decide: "invo" contains "inv".
        QTest::newRow("same kind, term grows") << QStringLiteral("@text inv") << QStringLiteral("@text invo") << true;
        QTest::newRow("surrogates") << QStringLiteral("😀") << QStringLiteral("😀x") << false;
    }
    void narrows()
    {
        QFETCH(QString, wider);
        QFETCH(QString, search);
        QFETCH(bool, narrower);
        QCOMPARE(ClipQuery(search).narrows(ClipQuery(wider)), narrower);
        QList<Clip> clips;
        // The texts mix case, accented and plain spellings, and include "nvo" by itself, which a
        // search for "nvo" finds and one for "invo" must not.
        for (const QString &text : {QStringLiteral("Invoice for me"), QStringLiteral("an invoice"), QStringLiteral("INVX"),
                                    QStringLiteral("café au lait"), QStringLiteral("café noir"),
                                    QStringLiteral("CAFÉ"), QStringLiteral("cafe"), QStringLiteral("😀x"),
                                    QStringLiteral("nvo")}) {
            // Every text appears as a text clip and as a code clip, so that rows with "@text" have
            // clips which the kind rejects.
            clips.append(makeClip(text));
            clips.append(makeClip(text, ClipKind::code));
        }
        // A false answer claims nothing about the clips, so there is nothing to verify against
        // them.
        if (!narrower)
            return;
        const ClipQuery wide(wider);
        const ClipQuery narrow(search);
        // This is the implication "narrow matches, so wide matches". A clip failing the narrow
        // query passes at once, whatever the wide one says.
        for (const Clip &clip : clips)
            QVERIFY2(!narrow.matches(clip) || wide.matches(clip), qPrintable(clip.text));
    }

    // The two steps give what filterShared gives, also when only some positions are tested.
    void passingThenSorted()
    {
        // Numbers divisible by 3 become notes, which leaves the eight invoices 1, 2, 4, 5, 7, 8,
        // 10 and 11. Clip 4 is pinned, so it must come first although seven other invoices exist
        // and most are newer.
        QList<Clip> records;
        for (int i = 0; i < 12; ++i) {
            Clip c = makeClip(QStringLiteral("%1 %2").arg(i % 3 ? QStringLiteral("invoice") : QStringLiteral("note")).arg(i));
            c.createdAt = Date(1000 + i);
            c.pinned = i == 4;
            records.append(c);
        }
        const ClipList clips(records);
        // With a limit of 5 the expected list is invoice 4, then 11, 10, 8 and 7: the pinned clip
        // first, then by falling creation date.
        const ClipList whole = ClipLogic::filterShared(clips, u"invo", std::nullopt, u"All apps", false, std::nullopt,
                                                       u"Newest", 5);
        const std::vector<qsizetype> wider =
            ClipLogic::passingPositions(clips, u"in", std::nullopt, u"All apps", false, std::nullopt);
        // The positions that passed "in" are handed over as the candidates for "invo". This is
        // valid because the new query narrows the old one; a clip missing from the candidates is
        // not looked at again.
        const std::vector<qsizetype> within =
            ClipLogic::passingPositions(clips, u"invo", std::nullopt, u"All apps", false, std::nullopt, &wider);
        // Testing the candidates must give the same positions in the same order as testing the
        // whole list, since sortedAt() gets them next.
        QCOMPARE(within, ClipLogic::passingPositions(clips, u"invo", std::nullopt, u"All apps", false, std::nullopt));
        QCOMPARE(ClipLogic::sortedAt(clips, within, u"Newest", 5).refs(), whole.refs());
        // The size and first title are fixed values, so two results that agree by both being empty
        // would still fail.
        QCOMPARE(whole.size(), 5);
        QCOMPARE(whole.at(0).title, QStringLiteral("invoice 4"));
    }

    // The term scan must find exactly what a case-insensitive QStringView::contains finds (for
    // the composed or the decomposed spelling of the term), at every offset, including the
    // last eight positions that the vector scan leaves to the plain loop.
    void searchTermAgreesWithContains()
    {
        // Needles cover one unit up to seven, ASCII and accented letters, Greek, text without
        // case, characters outside the basic plane, and signs and digits that have no other case.
        const QStringList needles{QStringLiteral("k"),
                                  QStringLiteral("Ks"),
                                  QStringLiteral("sky"),
                                  QStringLiteral("invoice"),
                                  QStringLiteral("INVOICE"),
                                  QStringLiteral("r\u00e9sum\u00e9"),
                                  QStringLiteral("\u03c3\u03bf\u03c6\u03bf\u03c2"),
                                  QStringLiteral("\u00c9cole"),
                                  QStringLiteral("\u65e5\u672c"),
                                  QStringLiteral("\U00010428x"),
                                  QStringLiteral("a\U0001F600"),
                                  QStringLiteral("@x.y"),
                                  QStringLiteral("99")};
        // Unicode case folding maps the Kelvin sign to k and the long s to s, so non-ASCII text
        // can match an ASCII needle. A scan that looked just for "k" and "K" would miss them. The
        // false starts check that a failed attempt resumes early enough: in "invINVOICE" the match
        // begins at the fourth unit.
        const QStringList spellings{QStringLiteral("\u212a"),          // KELVIN SIGN
                                    QStringLiteral("\u212A\u017f"),    // Kelvin, long s
                                    QStringLiteral("\u017fKY"),
                                    QStringLiteral("InVoIcE"),
                                    QStringLiteral("invoicE"),
                                    QStringLiteral("RE\u0301SUME\u0301"),
                                    QStringLiteral("\u03a3\u039f\u03a6\u039f\u03a3"),
                                    QStringLiteral("\u00e9COLE"),
                                    QStringLiteral("\u65e5\u672c"),
                                    QStringLiteral("\U00010400X"),
                                    QStringLiteral("A\U0001F600"),
                                    QStringLiteral("@X.Y"),
                                    QStringLiteral("99"),
                                    // A false start just before the match.
                                    QStringLiteral("invINVOICE"),
                                    QStringLiteral("sKsKY"),
                                    QStringLiteral("r\u00e9r\u00e9sum\u00e9"),
                                    QStringLiteral("9x99")};
        // The padding is 27 UTF-16 units long and its emoji takes two of them. A left part of 20
        // units and a right part of 7 both cut through that pair, so the scan also meets lone
        // surrogates next to the inner text.
        const QString padding = QStringLiteral("abc def \u00e9\u65e5 xyz 123 \U0001F600 lorem");
        int found = 0;
        for (const QString &needle : needles) {
            const SearchTerm term(needle);
            const QString composed = needle.normalized(QString::NormalizationForm_C);
            const QString decomposed = needle.normalized(QString::NormalizationForm_D);
            // The reference answer is the plain Qt search with either normal form of the needle.
            // Two searches are needed because contains() compares characters and does not treat é
            // and e plus U+0301 as equal.
            auto expected = [&](const QString &h) {
                return h.contains(composed, Qt::CaseInsensitive) || h.contains(decomposed, Qt::CaseInsensitive);
            };
            for (const QString &inner : spellings + needles) {
                // Moving the inner text by one unit at a time puts the match at 21 different
                // offsets, so it starts at varying places within a vector block and across the
                // border of two.
                for (qsizetype before = 0; before <= 20; ++before) {
                    // The lengths after the match lie around eight, where the vector scan hands
                    // over to the plain loop, so matches fall on both sides of that border.
                    for (qsizetype after : {0, 1, 7, 8, 9}) {
                        const QString h = padding.left(before) + inner + padding.right(after);
                        const bool want = expected(h);
                        found += want ? 1 : 0;
                        if (term.foundIn(h) != want)
                            QFAIL(qPrintable(QStringLiteral("term %1 in %2: expected %3").arg(needle, h).arg(want)));
                        // A near miss: the inner text with its last unit changed.
                        QString miss = inner;
                        // The inner texts are not empty, so the index is valid. "invoice" becomes
                        // "invoic#", which catches a scan that compares too few units; for a text
                        // ending in an emoji this leaves half a surrogate pair.
                        miss[miss.size() - 1] = QChar(u'#');
                        const QString h2 = padding.left(before) + miss + padding.right(after);
                        // The reference is asked again because a changed text can still match:
                        // "sKsKY" becomes "sKsK#", which still contains "k".
                        if (term.foundIn(h2) != expected(h2))
                            QFAIL(qPrintable(QStringLiteral("term %1 in %2").arg(needle, h2)));
                    }
                }
            }
        }
        // Each of the 13 needles is also searched for in itself, at 21 times 5 placements, which
        // already gives 1365 matches.
        QVERIFY(found > 1000); // the table exercises real matches, not only misses
    }

    void appTokenDoesNotMatchShorterName()
    {
        // Neither "Note" nor the bundle identifier contains "Notes". If the final s were dropped
        // for applications as it is for kinds, the first check would fail.
        Clip c = makeClip(QStringLiteral("x"));
        c.source = QStringLiteral("Note");
        c.sourceBundleID = QStringLiteral("org.example.note");
        QVERIFY(!ClipQuery(QStringLiteral("@Notes")).matches(c));
        QVERIFY(ClipQuery(QStringLiteral("@note")).matches(c));
    }

    // Text clips from an application called "Code" and from another one: the quoted token
    // finds the application's clips, the bare one means the kind and finds none of them.
    void quotedTokenFindsAnAppNamedLikeAKind()
    {
        Clip fromCode = makeClip(QStringLiteral("a"));
        fromCode.source = QStringLiteral("Code");
        fromCode.sourceBundleID = QStringLiteral("org.example.code");
        Clip other = makeClip(QStringLiteral("b"));
        other.source = QStringLiteral("Terminal");
        other.sourceBundleID = QStringLiteral("org.example.terminal");
        const ClipQuery app(QStringLiteral("@\"Code\""));
        QVERIFY(app.matches(fromCode));
        QVERIFY(!app.matches(other));
        // The clip is of kind text, and the bare token asks for kind code. Its source being "Code"
        // does not help, since that token is no longer an application.
        QVERIFY(!ClipQuery(QStringLiteral("@Code")).matches(fromCode));
    }

    void filters()
    {
        // Each clip differs from the others in kind, source spelling, favourite flag or
        // collection, so every single filter leaves a different, known set of titles.
        const QUuid work = QUuid::createUuid();
        QList<Clip> clips;
        Clip a = makeClip(QStringLiteral("a"), ClipKind::link);
        a.source = QStringLiteral("Firefox");
        a.favorite = true;
        a.collectionID = work;
        Clip b = makeClip(QStringLiteral("b"), ClipKind::link);
        b.source = QStringLiteral("firefox");
        Clip c = makeClip(QStringLiteral("c"), ClipKind::code);
        c.source = QStringLiteral("Firefox");
        c.collectionID = QUuid::createUuid();
        clips << a << b << c;
        // Dates 100, 99 and 98 make the Newest order equal the input order a, b, c, so the
        // expected lists can be read directly.
        for (int i = 0; i < clips.size(); ++i)
            clips[i].createdAt = Date(100.0 - i);

        auto run = [&](std::optional<ClipKind> kind, const QString &source, bool favorite,
                       std::optional<QUuid> collection, const QString &query = QString()) {
            return titles(ClipLogic::filter(clips, query, kind, source, favorite, collection, u"Newest"));
        };
        // This exact text stands for no source filter. Any other value is compared with the clip's
        // source.
        const QString all = QStringLiteral("All apps");
        QCOMPARE(run(std::nullopt, all, false, std::nullopt), (QStringList{"a", "b", "c"}));
        QCOMPARE(run(ClipKind::link, all, false, std::nullopt), (QStringList{"a", "b"}));
        // The source filter is exact and respects case, so "Firefox" leaves out clip b, whose
        // source is "firefox". An "@" token in the query would ignore case.
        QCOMPARE(run(std::nullopt, QStringLiteral("Firefox"), false, std::nullopt), (QStringList{"a", "c"}));
        QCOMPARE(run(std::nullopt, QStringLiteral("firefox"), false, std::nullopt), (QStringList{"b"}));
        QCOMPARE(run(std::nullopt, all, true, std::nullopt), (QStringList{"a"}));
        QCOMPARE(run(std::nullopt, all, false, work), (QStringList{"a"}));
        // The kind filter and the query's kind token are both applied, not merged: no clip is a
        // link and code at once, so nothing is left.
        QCOMPARE(run(ClipKind::link, QStringLiteral("Firefox"), false, std::nullopt, QStringLiteral("@code")),
                 QStringList{});
        QCOMPARE(run(std::nullopt, all, false, std::nullopt, QStringLiteral("@code")), (QStringList{"c"}));
        QCOMPARE(ClipLogic::filter({}, u"", std::nullopt, all, false, std::nullopt, u"Newest"), QList<Clip>{});
    }

    void sortOrders_data()
    {
        // Pinned clips lead in every order and are sorted among themselves by the same key as the
        // rest. Equal keys in the last two orders fall back to the newer creation date.
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QStringList>("order");
        // Clips in input order (title: createdAt, lastUsedAt, useCount, manualOrder, pinned):
        //   "Clip 10": 30, 5, 2, 3
        //   "apple":   10, 40, 7, 1
        //   "Banana":  20, 20, 2, 1
        //   "Clip 9":  40, 10, 7, 2
        //   "pinned z": 5, 1, 0, 9, pinned
        //   "Pinned a": 1, 2, 9, 0, pinned
        QTest::newRow("Newest") << QStringLiteral("Newest")
                                << QStringList{"pinned z", "Pinned a", "Clip 9", "Clip 10", "Banana", "apple"};
        // Names are compared with case, so "newest" is unknown and gets the default order instead
        // of an error or an unsorted list.
        QTest::newRow("unknown name sorts as Newest")
            << QStringLiteral("newest") << QStringList{"pinned z", "Pinned a", "Clip 9", "Clip 10", "Banana", "apple"};
        // The direction is reversed within each group, not for the list as a whole: pinned 1, 5,
        // then 10, 20, 30, 40.
        QTest::newRow("Oldest") << QStringLiteral("Oldest")
                                << QStringList{"Pinned a", "pinned z", "apple", "Banana", "Clip 10", "Clip 9"};
        QTest::newRow("Title") << QStringLiteral("Title")
                               << QStringList{"Pinned a", "pinned z", "apple", "Banana", "Clip 9", "Clip 10"};
        QTest::newRow("Recently used") << QStringLiteral("Recently used")
                                       << QStringList{"Pinned a", "pinned z", "apple", "Banana", "Clip 9", "Clip 10"};
        // Clip 9 and apple both have 7 uses and were created at 40 and 10, so Clip 9 is first.
        // Clip 10 and Banana tie at 2 and are ordered by 30 and 20.
        QTest::newRow("Most used: ties newest first")
            << QStringLiteral("Most used") << QStringList{"Pinned a", "pinned z", "Clip 9", "apple", "Clip 10", "Banana"};
        // The manual value sorts upwards. Banana and apple share the value 1, and Banana, created
        // at 20 against 10, goes first.
        QTest::newRow("Manual: ties newest first")
            << QStringLiteral("Manual") << QStringList{"Pinned a", "pinned z", "Banana", "apple", "Clip 9", "Clip 10"};
    }
    void sortOrders()
    {
        QFETCH(QString, sorting);
        QFETCH(QStringList, order);
        struct Row {
            const char *title;
            double created, used;
            qint64 count;
            double manual;
            bool pinned;
        };
        const Row rows[] = {{"Clip 10", 30, 5, 2, 3, false}, {"apple", 10, 40, 7, 1, false},
                            {"Banana", 20, 20, 2, 1, false},  {"Clip 9", 40, 10, 7, 2, false},
                            {"pinned z", 5, 1, 0, 9, true},   {"Pinned a", 1, 2, 9, 0, true}};
        QList<Clip> clips;
        for (const Row &r : rows) {
            Clip c = makeClip(QString::fromUtf8(r.title));
            c.createdAt = Date(r.created);
            c.lastUsedAt = Date(r.used);
            c.useCount = r.count;
            c.manualOrder = r.manual;
            c.pinned = r.pinned;
            clips.append(c);
        }
        // The empty query and open filters let all six clips pass, so a difference in the result
        // can come from sorting alone.
        const QList<Clip> sorted =
            ClipLogic::filter(clips, u"", std::nullopt, u"All apps", false, std::nullopt, sorting);
        QCOMPARE(titles(sorted), order);
        // A limited list is the head of the whole one.
        for (qsizetype limit : {0, 1, 3, 6, 7}) {
            // A limit may take a cheaper route than a full sort, so it is compared with the head
            // of the full order. 0 must give an empty list, and 7, one more than there are clips,
            // all six.
            const ClipList head =
                ClipLogic::filterShared(ClipList(clips), u"", std::nullopt, u"All apps", false, std::nullopt, sorting, limit);
            // QList::first() requires a count within the list, so the limit 7 is reduced to 6
            // before it is used on the expected titles.
            QCOMPARE(titles(head.toList()), order.first(std::min(limit, order.size())));
        }
    }

    void equalKeysKeepInputOrder_data()
    {
        QTest::addColumn<QString>("sorting");
        // The rows come from the list the program itself offers, so an order added there is tested
        // for stability without a change here.
        for (const QString &name : ClipLogic::sortOrders())
            QTest::newRow(qPrintable(name)) << name;
    }
    void equalKeysKeepInputOrder()
    {
        QFETCH(QString, sorting);
        QList<Clip> clips;
        for (const char *t : {"one", "two", "three", "four"}) {
            // Titles are equal and the dates, counts and manual values keep their defaults, so no
            // sort key separates the clips. The text is what tells them apart in the result.
            Clip c = makeClip(QStringLiteral("same"));
            c.text = QString::fromUtf8(t);
            clips.append(c);
        }
        QStringList texts;
        for (const Clip &c : ClipLogic::filter(clips, u"", std::nullopt, u"All apps", false, std::nullopt, sorting))
            texts.append(c.text);
        QCOMPARE(texts, (QStringList{"one", "two", "three", "four"}));
        texts.clear();
        // Picking the first few of a list is not stable by nature, so the limited route is checked
        // separately: the two kept must be the first two put in.
        for (const Clip &c : ClipLogic::filterShared(ClipList(clips), u"", std::nullopt, u"All apps", false, std::nullopt, sorting, 2))
            texts.append(c.text);
        QCOMPARE(texts, (QStringList{"one", "two"}));
    }

    void localizedCompare_data()
    {
        // "order" is the sign of comparing a with b: -1 for before, 0 for equal, 1 for after.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale sv(QLocale::Swedish, QLocale::Sweden);
        const QLocale de(QLocale::German, QLocale::Germany);
        QTest::newRow("case ignored") << us << QStringLiteral("apple") << QStringLiteral("APPLE") << 0;
        // By code units "B" comes before "a", which would put Banana first; letters are compared
        // before case gets any say.
        QTest::newRow("case ignored, then letters") << us << QStringLiteral("apple") << QStringLiteral("Banana") << -1;
        QTest::newRow("numbers by value") << us << QStringLiteral("Clip 9") << QStringLiteral("Clip 10") << -1;
        // "010" counts as ten and so follows 9. Compared digit by digit, the leading 0 would put
        // it first.
        QTest::newRow("leading zeros") << us << QStringLiteral("v010") << QStringLiteral("v9") << 1;
        QTest::newRow("accent counts") << us << QStringLiteral("resume") << QStringLiteral("r\u00e9sum\u00e9") << -1;
        // An accent decides just when the letters are otherwise equal. Here e against f settles it
        // first, so the accented word stays before "rf", while it follows plain "resume" in the
        // row above.
        QTest::newRow("accent below next letter") << us << QStringLiteral("r\u00e9sum\u00e9") << QStringLiteral("rf") << -1;
        QTest::newRow("composed equals decomposed") << us << QStringLiteral("\u00e9") << QStringLiteral("e\u0301") << 0;
        QTest::newRow("empty first") << us << QString() << QStringLiteral("a") << -1;
        QTest::newRow("German a-umlaut with a") << de << QStringLiteral("\u00e4pple") << QStringLiteral("zebra") << -1;
        // The same pair as the German row with the opposite result, which shows that the locale
        // given to the constructor is used and not the default one.
        QTest::newRow("Swedish a-umlaut after z") << sv << QStringLiteral("\u00e4pple") << QStringLiteral("zebra") << 1;
    }
    void localizedCompare()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const LocalizedCompare compare(locale);
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sign(compare.compare(a, b)), order);
        // Swapping the arguments must flip the sign, and equal strings must stay equal; a sort
        // needs this consistency to give a defined order.
        QCOMPARE(sign(compare.compare(b, a)), -order);
        // The sort keys order the same way.
        std::string ka, kb;
        // The keys are appended to the string given, so both start empty. std::string compares
        // them byte by byte, and that cheap comparison has to agree with the full one, including
        // equality.
        compare.appendSortKey(a, ka);
        compare.appendSortKey(b, kb);
        QCOMPARE(sign(ka.compare(kb)), order);
    }

    void titleOrderInCLocale()
    {
        // The C locale has no collation; names still compare case-insensitively and by number.
        QLocale::setDefault(QLocale::c());
        // This replaces the locale set by init(); cleanup() runs afterwards as usual. Plain
        // code-unit order would give Apple, Clip 10, Clip 9, banana, wrong on both case and
        // number.
        QList<Clip> clips{makeClip(QStringLiteral("Clip 10")), makeClip(QStringLiteral("banana")),
                          makeClip(QStringLiteral("Clip 9")), makeClip(QStringLiteral("Apple"))};
        QCOMPARE(titles(ClipLogic::filter(clips, u"", std::nullopt, u"All apps", false, std::nullopt, u"Title")),
                 (QStringList{"Apple", "banana", "Clip 9", "Clip 10"}));
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file, so its generated code has to be compiled here.
ONDREL_TEST(TestClipQuery)
#include "TestClipQuery.moc"
