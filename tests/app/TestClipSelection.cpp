/*
 * Checks how a set of selected clips, with its focus and anchor, reacts to clicks, to a change in
 * what is visible and to a request for display order. The table rows write states as short
 * strings: selection() parses the state before, the operation runs against the list built by
 * clips(), and describe() turns the outcome back into text to compare with the row. The test
 * functions share no state, since each builds its own ClipSelection. One case leaves the letters
 * behind and uses forty random identifiers, to reach sizes the rows do not.
 */
#include "TestRegistry.h"

#include "clips/ClipSelection.h"

#include <QtTest>

using namespace ondrel;

namespace {

// Clips are letters: "a" to "h" stand for fixed identifiers.
QUuid clip(QChar letter)
{
    // The letter's code goes into the first field, so "a" (0x61) gives 0x161. Different letters
    // give different identifiers, and none of them is the null one.
    return QUuid(0x100 + letter.unicode(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

QList<QUuid> clips(const QString &letters)
{
    QList<QUuid> ids;
    for (QChar c : letters)
        ids.append(clip(c));
    return ids;
}

std::optional<QUuid> maybe(const QString &letter)
{
    // The empty check has to come first: at(0) on an empty string is out of range.
    return letter.isEmpty() ? std::nullopt : std::optional<QUuid>(clip(letter.at(0)));
}

// "ids|focus|anchor", e.g. "bc|c|b"; an empty part is an empty set or none.
ClipSelection selection(const QString &text)
{
    // split() keeps empty parts, so "||" yields three empty strings. value() gives an empty string
    // for a part that is not there, so a bare "ab" reads as two selected clips without focus or
    // anchor.
    const QStringList parts = text.split(u'|');
    ClipSelection s;
    for (const QUuid &id : clips(parts.value(0)))
        s.ids.insert(id);
    s.focusedID = maybe(parts.value(1));
    s.anchor = maybe(parts.value(2));
    return s;
}

QString describe(const ClipSelection &s)
{
    QString ids;
    // Walks the alphabet instead of the set because QSet has no fixed order; the result is sorted
    // whatever the insertion order was. An identifier outside "a" to "h" does not show up here.
    for (QChar c = u'a'; c <= u'h'; c = QChar(c.unicode() + 1))
        if (s.ids.contains(clip(c)))
            ids += c;
    auto letter = [](const std::optional<QUuid> &id) {
        for (QChar c = u'a'; c <= u'h'; c = QChar(c.unicode() + 1))
            if (id == clip(c))
                return QString(c);
        // An identifier that matches no letter becomes "?", so a wrong focus or anchor cannot pass
        // for an absent one.
        return id ? QStringLiteral("?") : QString();
    };
    return ids + u'|' + letter(s.focusedID) + u'|' + letter(s.anchor);
}

} // namespace

class TestClipSelection : public QObject {
    Q_OBJECT
private slots:
    void select_data()
    {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("after");

        QTest::newRow("plain click replaces") << "abcde" << "ab|b|a" << "d" << false << false << "d|d|d";
        QTest::newRow("ctrl adds") << "abcde" << "a|a|a" << "c" << false << true << "ac|c|c";
        QTest::newRow("ctrl removes, focus and anchor stay on it") << "abcde" << "ac|c|a" << "c" << false << true
                                                                    << "a|c|c";
        QTest::newRow("ctrl on the only clip empties") << "abcde" << "b|b|b" << "b" << false << true << "|b|b";
        QTest::newRow("shift range forwards") << "abcde" << "b|b|b" << "d" << true << false << "bcd|d|b";
        QTest::newRow("shift range backwards") << "abcde" << "c|c|c" << "a" << true << false << "abc|a|c";
        QTest::newRow("shift pivots on the anchor") << "abcde" << "bcd|d|b" << "a" << true << false << "ab|a|b";
        QTest::newRow("shift on the anchor selects it alone") << "abcde" << "bcd|d|b" << "b" << true << false
                                                               << "b|b|b";
        QTest::newRow("shift replaces a ctrl selection") << "abcde" << "ae|e|d" << "c" << true << false << "cd|c|d";
        QTest::newRow("shift+ctrl joins the range") << "abcde" << "ae|a|b" << "c" << true << true << "abce|c|b";
        QTest::newRow("shift+ctrl never removes") << "abcde" << "abc|c|a" << "b" << true << true << "abc|b|a";
        // Starts from the state that the emptying ctrl click above leaves: nothing selected, but b
        // still the anchor. The range therefore runs from b to d and selects b again.
        QTest::newRow("shift after emptying ctrl click") << "abcde" << "|b|b" << "d" << true << false << "bcd|d|b";
        QTest::newRow("shift without anchor is a plain click") << "abcde" << "||" << "c" << true << false << "c|c|c";
        QTest::newRow("shift+ctrl without anchor toggles") << "abcde" << "a||" << "c" << true << true << "ac|c|c";
        // The anchor b is selected but missing from "acde", so there is no position to measure a
        // range from. The click falls back to replacing the selection, and d becomes the new
        // anchor.
        QTest::newRow("shift with hidden anchor is a plain click") << "acde" << "b|b|b" << "d" << true << false
                                                                    << "d|d|d";
        QTest::newRow("shift+ctrl with hidden anchor toggles") << "acde" << "a|b|b" << "d" << true << true
                                                               << "ad|d|d";
        // In "edcba" the anchor d is at index 1 and the clicked b at index 3, so the range covers
        // d, c and b. describe() sorts letters, hence "bcd".
        QTest::newRow("range follows display order, not letters") << "edcba" << "d|d|d" << "b" << true << false
                                                                   << "bcd|b|d";
        QTest::newRow("hidden clip changes nothing") << "abde" << "ab|b|a" << "c" << false << false << "ab|b|a";
        QTest::newRow("hidden clip with shift changes nothing") << "abde" << "ab|b|a" << "c" << true << true
                                                                 << "ab|b|a";
    }

    void select()
    {
        QFETCH(QString, visible);
        QFETCH(QString, before);
        QFETCH(QString, clicked);
        QFETCH(bool, shift);
        QFETCH(bool, ctrl);
        QFETCH(QString, after);
        ClipSelection s = selection(before);
        // Comparing described text rather than the fields makes a mismatch print both states in
        // the notation of the table.
        s.select(clip(clicked.at(0)), clips(visible), shift, ctrl);
        QCOMPARE(describe(s), after);
    }

    void reconcile_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("after");

        QTest::newRow("all still visible") << "bc|c|b" << "abcd" << "bc|c|b";
        QTest::newRow("nothing visible clears everything") << "bc|c|b" << "" << "||";
        // With d gone, a and b remain selected. The display runs c, b, a, so the last selected one
        // shown is a, and the focus goes there although b is the later letter.
        QTest::newRow("focus hidden goes to the last selected in display order") << "abd|d|a" << "cba"
                                                                                 << "ab|a|a";
        QTest::newRow("focus hidden goes to last selected shown") << "abcd|d|d" << "cab" << "abc|b|b";
        QTest::newRow("focus hidden, order of display wins") << "abc|c|a" << "bae" << "ab|a|a";
        QTest::newRow("focus hidden and nothing left selected") << "c|c|c" << "abd" << "||";
        QTest::newRow("anchor hidden follows the focus") << "bc|c|a" << "bcd" << "bc|c|c";
        // The focus need not be selected: c is visible and stays focused and anchored, while a,
        // the one selected clip, is hidden and dropped.
        QTest::newRow("unselected visible focus stays") << "a|c|c" << "bcd" << "|c|c";
        QTest::newRow("absent focus stays absent") << "ab||" << "b" << "b||";
        // A hidden anchor normally moves to the focus; with no focus to follow it is cleared.
        QTest::newRow("anchor hidden while the focus is absent") << "b||a" << "b" << "b||";
    }

    void reconcile()
    {
        QFETCH(QString, before);
        QFETCH(QString, visible);
        QFETCH(QString, after);
        ClipSelection s = selection(before);
        s.reconcile(clips(visible));
        QCOMPARE(describe(s), after);
    }

    void reconcileManySelected()
    {
        // Past a handful of selected clips the trimming takes another path; it must agree.
        QList<QUuid> many;
        ClipSelection s;
        for (int i = 0; i < 40; ++i) {
            const QUuid id = QUuid::createUuid();
            many.append(id);
            s.ids.insert(id);
        }
        s.focusedID = many.first();
        s.anchor = many.first();
        // Keeps indexes 10 to 29, which hides the focus and anchor at index 0 as well. Both must
        // end on index 29, the last visible clip that is still selected.
        QList<QUuid> visible = many.mid(10, 20);
        s.reconcile(visible);
        QCOMPARE(s.ids, QSet<QUuid>(visible.cbegin(), visible.cend()));
        QCOMPARE(s.focusedID, std::optional<QUuid>(visible.last()));
        QCOMPARE(s.anchor, std::optional<QUuid>(visible.last()));
    }

    void ordered_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("expected");
        QTest::newRow("display order, not selection order") << "ca" << "abcd" << "ac";
        QTest::newRow("reversed display") << "ac" << "dcba" << "ca";
        QTest::newRow("hidden members left out") << "abe" << "bcd" << "b";
        QTest::newRow("all hidden") << "ab" << "cd" << "";
        QTest::newRow("empty selection") << "" << "abcd" << "";
    }

    void ordered()
    {
        QFETCH(QString, selected);
        QFETCH(QString, visible);
        QFETCH(QString, expected);
        ClipSelection s = selection(selected + QStringLiteral("||"));
        // Compares the lists themselves: describe() would sort the letters and hide a wrong order.
        QCOMPARE(s.ordered(clips(visible)), clips(expected));
    }
};

ONDREL_TEST(TestClipSelection)
#include "TestClipSelection.moc"
