/*
 * Covers the completion of an @ token in the library search: finding the token being typed,
 * proposing kinds and applications for it, and writing the chosen one into the query. The
 * table-driven tests call ClipSearchCompletion directly, and applying() also runs its result
 * through ClipQuery, so that completion and search agree on quoting. The last two tests drive a
 * real window, where the search field and the chip row share one LibraryWindowState with the query
 * and the focus flag. They need that window to be active, because the row's visibility depends on
 * focus.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "clips/ClipSearchCompletion.h"
#include "library/ClipSearchSuggestions.h"
#include "library/LibraryHeader.h"
#include "library/LibraryWindowState.h"
#include "logic/ClipQuery.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Reduces the chips to their visible text in order; the suggestions() test compares the other
// members on its own.
QStringList labels(const QList<ClipSearchSuggestion> &suggestions)
{
    QStringList out;
    for (const ClipSearchSuggestion &s : suggestions)
        out.append(s.label);
    return out;
}

// The token is the kind's id, such as "image", while the label is the shown form, such as "Image".
// The last member is false because this is no application.
ClipSearchSuggestion kindChip(ClipKind kind)
{
    return {clipkind::id(kind), clipkind::label(kind), clipkind::icon(kind), false};
}

// Token and label are both the application's name. The last member marks the chip as an
// application, which decides whether the value is written in quotes.
ClipSearchSuggestion appChip(const QString &name)
{
    return {name, name, QStringLiteral("app"), true};
}

// The search field and the chip row of a library window, over a library with clips from a
// few applications.
struct CompletionRig {
    // The fixture works on the rig's store, so rig has to be declared before f.
    CompletionRig() : f(*rig.store)
    {
        f.add({QStringLiteral("One"), ClipKind::text, QStringLiteral("Image Viewer")});
        f.add({QStringLiteral("Two"), ClipKind::image, QStringLiteral("GIMP")});
        f.add({QStringLiteral("Three"), ClipKind::text, QStringLiteral("Terminal")});
        // Built after the three clips are in the store, so their applications are there from the
        // beginning.
        state = std::make_unique<LibraryWindowState>(*rig.store);
        auto *column = new QVBoxLayout(&window);
        // The window is the parent of the header and the row and deletes them; the two pointers
        // only refer to them.
        header = new LibraryHeader(*state, rig.runtime->deps(), &window);
        row = new ClipSearchSuggestions(*state, &window);
        column->addWidget(header);
        column->addWidget(row);
        column->addStretch();
        window.resize(900, 240);
    }

    // Without an active window no widget reports hasFocus(). Activation takes time and may fail,
    // so callers have to check the result.
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // The order of the members matters, as they are destroyed from the last to the first: the
    // window with its header and row goes before the state they use, and the state before the
    // store.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    QWidget window;
    LibraryHeader *header = nullptr;
    ClipSearchSuggestions *row = nullptr;
};

} // namespace

class TestSearchCompletion : public QObject {
    Q_OBJECT
private slots:
    // Fixes the language for each test, and cleanup() returns to the C locale so that nothing
    // carries over into other tests.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void pendingRange_data()
    {
        QTest::addColumn<QString>("query");
        // The index of the @ itself. The end is not listed, because a pending token reaches to the
        // end of the query.
        QTest::addColumn<int>("start"); // -1: nothing pending
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("no at sign") << QStringLiteral("report") << -1;
        // An @ opens a token only at the start or after white space, so a mail address opens none.
        QTest::newRow("at sign after a letter") << QStringLiteral("mail me@exam") << -1;
        QTest::newRow("lone at sign") << QStringLiteral("@") << 0;
        // Six letters and a space come first, so the @ is at index 7.
        QTest::newRow("at sign after a term") << QStringLiteral("report @") << 7;
        QTest::newRow("after a line break") << QStringLiteral("x\n@im") << 2;
        QTest::newRow("bare token being typed") << QStringLiteral("@im") << 0;
        QTest::newRow("bare token ended by a space") << QStringLiteral("@image ") << -1;
        QTest::newRow("bare token ended by a tab") << QStringLiteral("@image\t") << -1;
        // The first token is ended by its space; the second begins after the seven characters of
        // "@image ".
        QTest::newRow("last token counts") << QStringLiteral("@image @Te") << 7;
        // Inside an open quote a space belongs to the value and does not end the token.
        QTest::newRow("open quote across a space") << QStringLiteral("@\"Visual Studio") << 0;
        QTest::newRow("open quote across two spaces") << QStringLiteral("a @\"Visual Studio C") << 2;
        // A quoted value that holds a space is finished by its closing quote.
        QTest::newRow("closed quote with a space inside") << QStringLiteral("@\"Visual Studio\"") << -1;
        QTest::newRow("closed quote, then a space") << QStringLiteral("@\"Visual Studio\" ") << -1;
        // Without a space inside, the closing quote does not finish the token. It stays pending
        // until white space follows, as a bare one does.
        QTest::newRow("closed quote without spaces") << QStringLiteral("@\"Code\"") << 0;
        QTest::newRow("open quote without spaces") << QStringLiteral("@\"Co") << 0;
        QTest::newRow("quote alone") << QStringLiteral("@\"") << 0;
    }
    void pendingRange()
    {
        QFETCH(QString, query);
        QFETCH(int, start);
        const auto range = ClipSearchCompletion::pendingRange(query);
        if (start < 0) {
            QVERIFY(!range);
        } else {
            // Stops the test here if there is no range, before the optional is dereferenced.
            QVERIFY(range);
            QCOMPARE(range->start, qsizetype(start));
            QCOMPARE(range->end, query.size());
        }
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("expected");
        // Holds one name twice and one in lower case, to bring out the removal of duplicates and
        // the sort order.
        const QStringList apps{QStringLiteral("Terminal"), QStringLiteral("Image Viewer"), QStringLiteral("Slim"),
                               QStringLiteral("GIMP"), QStringLiteral("Image Viewer"), QStringLiteral("notes")};
        QTest::newRow("empty query") << QString() << apps << QStringList{};
        QTest::newRow("no token") << QStringLiteral("image") << apps << QStringList{};
        QTest::newRow("at sign after a letter") << QStringLiteral("me@im") << apps << QStringList{};
        // An empty value matches everything, and the kinds come first, so they fill all eight
        // places and no application is left.
        QTest::newRow("lone at sign: the first eight kinds")
            << QStringLiteral("@") << apps
            << QStringList{"Text", "Link", "Image", "Code", "Color", "File", "SVG", "Video"};
        // Sorted by code points: upper case first; the name listed twice gives one chip.
        QTest::newRow("im: the kind, then apps in any case")
            << QStringLiteral("@im") << apps << QStringList{"Image", "GIMP", "Image Viewer", "Slim"};
        QTest::newRow("typed in upper case") << QStringLiteral("@IM") << apps
                                             << QStringList{"Image", "GIMP", "Image Viewer", "Slim"};
        // A match may lie anywhere in the name: "notes" is found by its last letter. It comes
        // after "Slim" because lower case sorts after upper case.
        QTest::newRow("s: SVG and apps with an s")
            << QStringLiteral("@s") << apps << QStringList{"SVG", "Slim", "notes"};
        QTest::newRow("token already completed") << QStringLiteral("@image ") << apps << QStringList{};
        QTest::newRow("open quote keeps its inner space")
            << QStringLiteral("@\"Image V") << apps << QStringList{"Image Viewer"};
        // If the value were trimmed to "Image", the kind Image would be proposed as well.
        QTest::newRow("inner space is not trimmed") << QStringLiteral("@\"Image ") << apps
                                                    << QStringList{"Image Viewer"};
        QTest::newRow("closed quote, then a space") << QStringLiteral("@\"Image Viewer\" ") << apps << QStringList{};
        QTest::newRow("no match") << QStringLiteral("@zzz") << apps << QStringList{};
        // Four kinds contain an o, which leaves four of the eight places. The sorted applications
        // fill them as far as "Loo"; "Moo", "Noo" and "Zoo" are cut off.
        QTest::newRow("apps cut off by the limit")
            << QStringLiteral("@o")
            << QStringList{"Foo", "Boo", "Zoo", "Moo", "Goo", "Loo", "Noo"}
            << QStringList{"Code", "Color", "Video", "Combined", "Boo", "Foo", "Goo", "Loo"};
        // A name holding a double quote could not be completed into a token that finds it (the
        // source filter reaches it); an empty name proposes nothing.
        QTest::newRow("names with a quote or no name are not offered")
            << QStringLiteral("@hi") << QStringList{"Say \"Hi\"", "Hive", ""} << QStringList{"Hive"};
        // The query has an e followed by a combining accent and the source has the single
        // character, so they match only if the two forms are treated as equal. The chip keeps the
        // source's spelling.
        QTest::newRow("accent typed decomposed")
            << QStringLiteral("@Cafe\u0301") << QStringList{"Caf\u00e9 Notes"} << QStringList{"Caf\u00e9 Notes"};
    }
    void suggestions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, expected);
        // The sources are first sorted and freed of duplicates by distinctSources(), as
        // suggestions() is given a prepared list.
        const QList<ClipSearchSuggestion> result =
            ClipSearchCompletion::suggestions(query, ClipSearchCompletion::distinctSources(sources));
        QCOMPARE(labels(result), expected);
        // Kind chips carry the kind's raw value and symbol; application chips the name and "app".
        for (const ClipSearchSuggestion &s : result) {
            // The token alone does not decide: an application may be named like a kind's raw
            // value, so the flag is checked too.
            if (const auto kind = clipkind::fromRawValue(QStringView(s.token)); kind && !s.application)
                QCOMPARE(s, kindChip(*kind));
            else
                QCOMPARE(s, appChip(s.label));
        }
    }

    // The completed query, and how the search reads it: an application's chip always names
    // that application, a kind's chip the kind.
    void applying_data()
    {
        QTest::addColumn<ClipSearchSuggestion>("chip");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QList<ClipKind>>("types");
        using L = QList<ClipKind>;
        // The pending part is replaced, not added to, and the space after it ends the new token.
        QTest::newRow("kind") << kindChip(ClipKind::image) << QStringLiteral("@im") << QStringLiteral("@image ")
                              << QStringList{} << L{ClipKind::image};
        QTest::newRow("two-word app") << appChip(QStringLiteral("Visual Studio Code")) << QStringLiteral("find @Vis")
                                      << QStringLiteral("find @\"Visual Studio Code\" ")
                                      << QStringList{"Visual Studio Code"} << L{};
        // The quotes make the difference for the parser: @"Code" is the application, while @code
        // in the row for the kind of the same name is the kind.
        QTest::newRow("app named like a kind") << appChip(QStringLiteral("Code")) << QStringLiteral("@co")
                                               << QStringLiteral("@\"Code\" ") << QStringList{"Code"} << L{};
        QTest::newRow("app named like a plural kind")
            << appChip(QStringLiteral("Files")) << QStringLiteral("@Fi") << QStringLiteral("@\"Files\" ")
            << QStringList{"Files"} << L{};
        QTest::newRow("kind of the same name") << kindChip(ClipKind::code) << QStringLiteral("@co")
                                               << QStringLiteral("@code ") << QStringList{} << L{ClipKind::code};
        // Only the last token is rewritten. The double space and the tab before it stay as typed,
        // and @link is still read as a kind.
        QTest::newRow("earlier tokens and terms stay")
            << appChip(QStringLiteral("Terminal")) << QStringLiteral("alpha  @link\tbeta @Te")
            << QStringLiteral("alpha  @link\tbeta @\"Terminal\" ") << QStringList{"Terminal"} << L{ClipKind::link};
        // The quote that was already typed is part of the replaced range, so it does not appear
        // twice.
        QTest::newRow("open quoted value") << appChip(QStringLiteral("Visual Studio Code"))
                                           << QStringLiteral("@\"Visual St")
                                           << QStringLiteral("@\"Visual Studio Code\" ")
                                           << QStringList{"Visual Studio Code"} << L{};
        QTest::newRow("lone at sign") << kindChip(ClipKind::svg) << QStringLiteral("x @") << QStringLiteral("x @svg ")
                                      << QStringList{} << L{ClipKind::svg};
        // A quote inside the name would end the value early, so it is dropped. The search then
        // looks for Say Hi, which is not the name on the chip.
        QTest::newRow("quotes removed from the value")
            << appChip(QStringLiteral("Say \"Hi\"")) << QStringLiteral("@Sa") << QStringLiteral("@\"Say Hi\" ")
            << QStringList{"Say Hi"} << L{};
        // With nothing pending the query comes back unchanged, and the chip is not appended.
        QTest::newRow("nothing pending") << kindChip(ClipKind::image) << QStringLiteral("@link ")
                                         << QStringLiteral("@link ") << QStringList{} << L{ClipKind::link};
        QTest::newRow("at sign inside a word") << kindChip(ClipKind::image) << QStringLiteral("me@im")
                                               << QStringLiteral("me@im") << QStringList{} << L{};
    }
    void applying()
    {
        QFETCH(ClipSearchSuggestion, chip);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QFETCH(QStringList, apps);
        QFETCH(QList<ClipKind>, types);
        const QString result = ClipSearchCompletion::applying(chip, query);
        QCOMPARE(result, expected);
        // If the result were still pending, the chip row would keep proposing after the choice was
        // made.
        QVERIFY(!ClipSearchCompletion::pendingRange(result));
        const ClipQuery parsed(result);
        QCOMPARE(parsed.apps, apps);
        QCOMPARE(parsed.types, types);
    }

    void distinctSourcesByCodePoints()
    {
        // Upper case before lower case; beyond the basic plane after U+FF5E, where UTF-16
        // order would put it first.
        const QStringList sources{QStringLiteral("b"), QStringLiteral("\U0001F600 Emoji"), QStringLiteral("B"),
                                  QStringLiteral("a"), QStringLiteral("\uFF5E Wave"), QStringLiteral("B"),
                                  QStringLiteral("\u00C1")};
        // The repeated "B" appears once. The accented capital, U+00C1, comes after "b", U+0062,
        // where an alphabetical order by locale would put it next to "a".
        const QStringList expected{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"),
                                   QStringLiteral("\u00C1"), QStringLiteral("\uFF5E Wave"),
                                   QStringLiteral("\U0001F600 Emoji")};
        QCOMPARE(ClipSearchCompletion::distinctSources(sources), expected);
        // The overload for clips takes the source of each one, the fourth argument here: b, B and
        // b become B and b.
        QCOMPARE(ClipSearchCompletion::distinctSources(ClipList(QList<Clip>{
                     Clip::create(ClipKind::text, "x", "x", "b", ""), Clip::create(ClipKind::text, "y", "y", "B", ""),
                     Clip::create(ClipKind::text, "z", "z", "b", "")})),
                 (QStringList{"B", "b"}));
    }

    // The row shows only while the field has the focus and something is proposed; a click on
    // a chip completes the token and leaves the focus in the field.
    void chipClickCompletesAndKeepsFocus()
    {
        CompletionRig r;
        QVERIFY(r.showActive());
        QLineEdit *field = r.header->searchField();
        // A real click gives the field the focus, and the state has to learn of it, as checked
        // just below.
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(r.state->searchFocused());
        QTest::keyClicks(field, QStringLiteral("@im"));
        QTRY_VERIFY(r.row->isVisible());
        // "Terminal" does not contain "im" and is missing; the kind comes before the applications.
        QCOMPARE(labels(r.row->suggestions()), (QStringList{"Image", "GIMP", "Image Viewer"}));
        // Chips are looked up by token, so the kind is found under "image" and not under its label
        // "Image".
        SearchSuggestionChip *chip = r.row->chip(QStringLiteral("image"));
        QVERIFY(chip);
        QVERIFY(r.row->chip(QStringLiteral("Image Viewer")));
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(r.state->query(), QStringLiteral("@image "));
        // The state has the new query at once, whereas the field's text is given time to follow.
        QTRY_COMPARE(field->text(), QStringLiteral("@image "));
        QVERIFY(field->hasFocus());
        QVERIFY(r.state->searchFocused());
        // The completed token ends in a space, so nothing is proposed and the row hides although
        // the field keeps the focus.
        QTRY_VERIFY(!r.row->isVisible());
        // Typing goes on after the completed token.
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(r.state->query(), QStringLiteral("@image x"));

        // A new application reaches the chips while a token is being typed, and its chip
        // narrows the list to its clips.
        field->clear();
        // Resets the state's query along with the field, so that the next token starts from an
        // empty query.
        r.state->setQuery(QString());
        QTest::keyClicks(field, QStringLiteral("@Edi"));
        r.state->refresh();
        // No application matches yet, so the row stays hidden in spite of the focus.
        QCOMPARE(labels(r.row->suggestions()), QStringList{});
        QVERIFY(!r.row->isVisible());
        r.f.add({QStringLiteral("Four"), ClipKind::text, QStringLiteral("Editor")});
        // The query has not changed since the check above; the new clip alone has to bring up the
        // chip.
        QTRY_COMPARE(labels(r.row->suggestions()), QStringList{"Editor"});
        QVERIFY(r.row->isVisible());
        QTest::mouseClick(r.row->chip(QStringLiteral("Editor")), Qt::LeftButton);
        QCOMPARE(r.state->query(), QStringLiteral("@\"Editor\" "));
        r.state->refresh();
        // Of the four clips, only the one from the new application is left in the list.
        QCOMPARE(r.f.titles(r.state->clips()), QStringList{"Four"});
    }

    void rowHiddenWithoutFocus()
    {
        CompletionRig r;
        QVERIFY(r.showActive());
        r.state->setSearchFocused(false);
        QVERIFY(!r.header->searchField()->hasFocus());
        // Sets the query through the state and not by typing, so the field does not need the focus
        // for it.
        r.state->setQuery(QStringLiteral("@"));
        r.state->refresh();
        // The proposals are worked out without focus as well; focus decides only whether the row
        // is shown.
        QCOMPARE(r.row->suggestions().size(), qsizetype(8));
        QVERIFY(!r.row->isVisible());
        // The flag works in both directions: setting it moves the real focus into the field, and
        // clearing it below takes the focus away again.
        r.state->setSearchFocused(true);
        QTRY_VERIFY(r.header->searchField()->hasFocus());
        QVERIFY(r.row->isVisible());
        r.state->setSearchFocused(false);
        QVERIFY(!r.row->isVisible());
        QVERIFY(!r.header->searchField()->hasFocus());
    }
};

ONDREL_TEST(TestSearchCompletion)
#include "TestSearchCompletion.moc"
