/*
 * Drives the quick search helpers with plain query strings and compares the values, labels and
 * icons they offer. A trailing token that starts with @ is matched against clip kinds first and
 * then against the applications in one shared source list, and a chosen value is put back in place
 * of that token. The last test sends a suggestion through completion into the query parser, so the
 * quoted form written by one side has to be understood by the other.
 */
#include "TestRegistry.h"

#include "clips/ClipSearchCompletion.h"
#include "logic/ClipQuery.h"
#include "panel/QuickSearch.h"

#include <QtTest>

using namespace ondrel;

namespace {

QStringList values(const QList<QuickSearchSuggestion> &suggestions)
{
    QStringList out;
    for (const QuickSearchSuggestion &s : suggestions)
        out.append(s.value);
    return out;
}

QStringList labels(const QList<QuickSearchSuggestion> &suggestions)
{
    QStringList out;
    for (const QuickSearchSuggestion &s : suggestions)
        out.append(s.label);
    return out;
}

// Gives the rows below their applications. "Terminal" appears twice and "terminal" once, and the
// expected lists offer one of each, so duplicates are dropped with case kept apart. The offered
// order is not the order here: "Image Viewer" comes before "Terminal".
const QStringList kSources = ClipSearchCompletion::distinctSources(
    QStringList{"Terminal", "Image Viewer", "terminal", "Say \"Hi\"", "", "Code", "Terminal", "Codex Reader"});

} // namespace

class TestQuickSearch : public QObject {
    Q_OBJECT

private slots:
    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("values");

        QTest::newRow("no token") << "hello" << QStringList{};
        QTest::newRow("a bare @ offers the first eight kinds")
            << "@" << QStringList{"@text", "@link", "@image", "@code", "@color", "@file", "@svg", "@video"};
        QTest::newRow("glued to a word") << "mail@te" << QStringList{};
        QTest::newRow("finished by a blank") << "@te " << QStringList{};
        QTest::newRow("kinds before applications, any case")
            << "find @TE" << QStringList{"@text", "@\"Terminal\"", "@\"terminal\""};
        QTest::newRow("labels are matched, not values: SVG") << "@svg" << QStringList{"@svg"};
        QTest::newRow("an application with a blank is quoted")
            << "@view" << QStringList{"@\"Image Viewer\""};
        QTest::newRow("an application named like a kind stays an application")
            << "@code" << QStringList{"@code", "@\"Code\"", "@\"Codex Reader\""};
        QTest::newRow("quotes leave the value, stay on the chip") << "@say" << QStringList{"@\"Say Hi\""};
        // The needle is a lone quote, found in the label Say "Hi". The quotes put around values
        // such as @"Terminal" must not count, or the other applications would match too.
        QTest::newRow("a needle with a quote matches quoted labels only") << "@\"" << QStringList{"@\"Say Hi\""};
        QTest::newRow("a second @ inside ends the token") << "@a@b" << QStringList{};
        QTest::newRow("after a line break") << "x\n@li" << QStringList{"@link"};
    }

    void suggestions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, values);
        // The global qualifier is needed because QFETCH declares a local variable named values,
        // which hides the helper function.
        QCOMPARE(::values(QuickSearch::suggestions(query, kSources)), values);
    }

    void chipsShowTheNames()
    {
        const auto offered = QuickSearch::suggestions(u"@i", kSources);
        // Five kinds contain an "i", which leaves room for three applications under the limit of
        // eight, so "terminal" is cut off as the ninth match. The extra parentheses keep the
        // commas of the braced list from splitting the macro's arguments.
        QCOMPARE(labels(offered), (QStringList{"Link", "Image", "File", "Video", "Combined", "Image Viewer",
                                               "Say \"Hi\"", "Terminal"}));
        // Index 1 is the kind "Image" with an icon of its own; index 5 is the first application,
        // after the five kinds.
        QCOMPARE(offered.at(1).icon, QStringLiteral("photo"));
        QCOMPARE(offered.at(5).icon, QStringLiteral("app"));
        // At most eight.
        QCOMPARE(offered.size(), QuickSearch::kLimit);
    }

    void emptySourceNeverShows()
    {
        QVERIFY(!labels(QuickSearch::suggestions(u"@", kSources)).contains(QString()));
        // This list bypasses distinctSources, so the empty name reaches the suggestions directly.
        QCOMPARE(QuickSearch::suggestions(u"@zz", QStringList{QString()}).size(), 0);
    }

    void applying_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("result");
        QTest::newRow("replaces the trailing token") << "@ima" << "@image" << "@image ";
        // Just the last token "@te" is replaced; the finished "@code" and the two blanks after it
        // stay as typed.
        QTest::newRow("keeps earlier words and tokens") << "report @code  @te" << "@\"Terminal\""
                                                        << "report @code  @\"Terminal\" ";
        QTest::newRow("no token: unchanged") << "report " << "@text" << "report ";
        QTest::newRow("glued: unchanged") << "a@b" << "@text" << "a@b";
        QTest::newRow("a bare @") << "x @" << "@link" << "x @link ";
    }

    void applying()
    {
        QFETCH(QString, query);
        QFETCH(QString, value);
        QFETCH(QString, result);
        // Label and icon are the same in all rows, so the result may depend on the value and the
        // query alone.
        QCOMPARE(QuickSearch::applying({value, QStringLiteral("label"), QStringLiteral("app")}, query), result);
        // A completed text ends in a blank: nothing more is offered.
        if (result != query)
            QVERIFY(QuickSearch::suggestions(result, kSources).isEmpty());
    }

    // For "@code" index 0 is the kind and index 1 the application "Code". The quotes are what
    // tells them apart once the text is parsed again.
    void completedApplicationIsReadAsAnApplication()
    {
        // The query parser takes the completed, quoted value as the application, not the kind.
        const QString completed = QuickSearch::applying(QuickSearch::suggestions(u"@code", kSources).at(1), u"@code");
        QCOMPARE(completed, QStringLiteral("@\"Code\" "));
        const ClipQuery query(completed);
        QVERIFY(query.types.isEmpty());
        QCOMPARE(query.apps, QStringList{QStringLiteral("Code")});
    }
};

ONDREL_TEST(TestQuickSearch)
#include "TestQuickSearch.moc"
