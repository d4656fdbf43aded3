/*
 * Checks the text rules of ClipLogic, mostly as tables of input and expected result: trigger
 * syntax, the kind of a text, case changes, which sources can have reminders, and file names for
 * sharing. The functions take plain values and need no store, so each row stands alone. Many rows
 * come in pairs on either side of a limit, and changing a rule usually means checking both. One
 * test also calls classify() and sensitive() from several threads at once.
 */
#include "TestRegistry.h"

#include "logic/ClipLogic.h"
#include "model/ClipKind.h"
#include "util/Uuid.h"

#include <QtConcurrent>
#include <QtTest>

using namespace ondrel;

// Lets the enum be used as a column type in the test tables. The macro has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(ondrel::ClipKind)

class TestClipLogic : public QObject {
    Q_OBJECT
private slots:
    // A trigger is a semicolon followed by 1 to 48 ASCII letters, digits or underscores, and the
    // whole text has to match.
    void validTrigger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("word") << QStringLiteral(";hello") << true;
        QTest::newRow("underscore and digit") << QStringLiteral(";a_1") << true;
        // The limit does not count the semicolon, so the longest valid trigger has 49 characters
        // in all.
        QTest::newRow("48 letters") << (u';' + QString(48, u'x')) << true;
        QTest::newRow("49 letters") << (u';' + QString(49, u'x')) << false;
        QTest::newRow("lone semicolon") << QStringLiteral(";") << false;
        QTest::newRow("no semicolon") << QStringLiteral("hello") << false;
        QTest::newRow("space after semicolon") << QStringLiteral("; hello") << false;
        QTest::newRow("two words") << QStringLiteral(";hello world") << false;
        QTest::newRow("accented letter") << QStringLiteral(";h\u00e9llo") << false;
        // In Perl-style expressions a plain $ also matches just before a final line feed, so an
        // expression ending that way would accept this text.
        QTest::newRow("trailing line feed") << QStringLiteral(";hello\n") << false;
        QTest::newRow("leading text") << QStringLiteral("x;hello") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void validTrigger()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ClipLogic::validTrigger(text), valid);
    }

    // The rows are grouped by kind, and plain text is the result when nothing else matches. Near
    // misses sit beside the matches to mark where each rule ends.
    void classify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ClipKind>("kind");
        // Colours
        QTest::newRow("colour with blanks around") << QStringLiteral("  #1a2B3c ") << ClipKind::color;
        QTest::newRow("colour 3 digits") << QStringLiteral("#fff") << ClipKind::color;
        QTest::newRow("colour 8 digits") << QStringLiteral("#11223344") << ClipKind::color;
        QTest::newRow("colour with line break after") << QStringLiteral("#abcdef\r\n") << ClipKind::color;
        // Only 3, 6 and 8 digits make a colour, so 4, 5 and 7 fall through to text.
        QTest::newRow("4 digits is text") << QStringLiteral("#abcd") << ClipKind::text;
        QTest::newRow("5 digits is text") << QStringLiteral("#abcde") << ClipKind::text;
        QTest::newRow("7 digits is text") << QStringLiteral("#abcdef0") << ClipKind::text;
        QTest::newRow("no number sign") << QStringLiteral("abcdef") << ClipKind::text;
        QTest::newRow("colour inside text") << QStringLiteral("#fff and more") << ClipKind::text;
        // SVG
        QTest::newRow("svg element") << QStringLiteral("<svg width=\"1\"/>") << ClipKind::svg;
        // The tag name is compared with case, unlike the scheme and host of a link.
        QTest::newRow("upper-case SVG") << QStringLiteral("<SVG width=1/>") << ClipKind::text;
        QTest::newRow("xml declaration then svg")
            << QStringLiteral("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << ClipKind::svg;
        // An XML declaration is not enough by itself; an svg element has to follow.
        QTest::newRow("xml without svg") << QStringLiteral("<?xml version=\"1.0\"?><note/>") << ClipKind::text;
        QTest::newRow("svg after leading blanks") << QStringLiteral("\n  <svg/>") << ClipKind::svg;
        // Links
        QTest::newRow("https with path") << QStringLiteral("https://example.com/a/b?c=1") << ClipKind::link;
        QTest::newRow("capital scheme and host") << QStringLiteral("HTTPS://EXAMPLE.COM/Path") << ClipKind::link;
        QTest::newRow("http with port") << QStringLiteral("http://localhost:8080") << ClipKind::link;
        QTest::newRow("link with blanks around") << QStringLiteral("  https://example.com \n") << ClipKind::link;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/file") << ClipKind::text;
        QTest::newRow("host without scheme") << QStringLiteral("example.com") << ClipKind::text;
        // Blanks around a link are ignored, but one inside means that the text is more than a
        // link. The line break in the next row counts the same way.
        QTest::newRow("link then word") << QStringLiteral("https://example.com more") << ClipKind::text;
        QTest::newRow("two lines of links")
            << QStringLiteral("https://example.com\nhttps://example.org") << ClipKind::text;
        // This has an accepted scheme but nothing between the second and third slash, so the host
        // is tested separately.
        QTest::newRow("no host") << QStringLiteral("https:///path") << ClipKind::text;
        QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << ClipKind::text;
        QTest::newRow("invalid character") << QStringLiteral("https://exa<mple.com") << ClipKind::text;
        // Code
        QTest::newRow("let") << QStringLiteral("let x = 1") << ClipKind::code;
        QTest::newRow("arrow") << QStringLiteral("a => b") << ClipKind::code;
        QTest::newRow("line ends with brace") << QStringLiteral("if ok {") << ClipKind::code;
        QTest::newRow("select") << QStringLiteral("SELECT * FROM t") << ClipKind::code;
        // Keywords are compared with case, which keeps ordinary sentences that start with "select"
        // from becoming code.
        QTest::newRow("lower-case select") << QStringLiteral("select * from t") << ClipKind::text;
        // Starts with the letters of "let", so a keyword must end at a word boundary to count.
        QTest::newRow("letter") << QStringLiteral("letter") << ClipKind::text;
        QTest::newRow("shebang") << QStringLiteral("#!/bin/sh\necho hi") << ClipKind::code;
        QTest::newRow("keyword on a later line") << QStringLiteral("notes\nimport os") << ClipKind::code;
        // This row and the next four cover line breaks other than a lone line feed: CR LF, a
        // single CR, U+2028 and U+0085. Each must end a line, both for a keyword that starts the
        // next one and for a brace that closes the one before.
        QTest::newRow("keyword on a line after CR LF") << QStringLiteral("notes\r\ndef f():") << ClipKind::code;
        QTest::newRow("brace before CR LF") << QStringLiteral("int main() {\r\n  return 0;") << ClipKind::code;
        QTest::newRow("brace and semicolon before CR") << QStringLiteral("};\rnext") << ClipKind::code;
        QTest::newRow("keyword after a line separator") << QStringLiteral("notes\u2028class A") << ClipKind::code;
        QTest::newRow("brace before next line") << QStringLiteral("x {\u0085y") << ClipKind::code;
        // A brace counts only at the end of a line, and a keyword, as in the next row, only at its
        // start.
        QTest::newRow("brace in the middle") << QStringLiteral("a { b") << ClipKind::text;
        QTest::newRow("keyword not at line start") << QStringLiteral("we import goods") << ClipKind::text;
        QTest::newRow("plain text") << QStringLiteral("Hello world") << ClipKind::text;
        QTest::newRow("empty") << QString() << ClipKind::text;
    }
    void classify()
    {
        QFETCH(QString, text);
        QFETCH(ClipKind, kind);
        QCOMPARE(ClipLogic::classify(text), kind);
    }

    // The shared compiled expressions are used from background tasks too.
    void concurrentUse()
    {
        const QStringList samples{QStringLiteral("#fff"), QStringLiteral("<svg/>"), QStringLiteral("https://a.example"),
                                  QStringLiteral("let x = 1"), QStringLiteral("hello")};
        const QList<ClipKind> expected{ClipKind::color, ClipKind::svg, ClipKind::link, ClipKind::code, ClipKind::text};
        QList<QFuture<bool>> runs;
        // Eight tasks of 500 rounds over 5 samples make 20,000 classify() calls, enough overlap
        // for shared state to show up as a wrong answer.
        for (int t = 0; t < 8; ++t) {
            // The tasks only read the two const lists and report through a bool, because QVERIFY
            // contains a plain return and can be used only in a function returning void.
            runs.append(QtConcurrent::run([&] {
                for (int i = 0; i < 500; ++i) {
                    for (qsizetype k = 0; k < samples.size(); ++k) {
                        if (ClipLogic::classify(samples[k]) != expected[k])
                            return false;
                    }
                    // Each round also tests sensitive() both ways: the digits must be flagged and
                    // samples[4], "hello", must not.
                    if (!ClipLogic::sensitive(QStringLiteral("4111 1111 1111 1111")) || ClipLogic::sensitive(samples[4]))
                        return false;
                }
                return true;
            }));
        }
        // result() blocks until that task has finished, so the loop also waits for the tasks.
        for (QFuture<bool> &run : runs)
            QVERIFY(run.result());
    }

    void transform_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("result");
        // Title case also lowers the rest of each word: "wORLD" becomes "World".
        QTest::newRow("title case") << QStringLiteral("hello wORLD") << QStringLiteral("Title case")
                                    << QStringLiteral("Hello World");
        // A word starts after a line break and after a hyphen as well as after a space, and an
        // accented first letter is raised too.
        QTest::newRow("title case across lines and hyphen")
            << QStringLiteral("éCOLE de\nnuit-BLANCHE") << QStringLiteral("Title case")
            << QStringLiteral("École De\nNuit-Blanche");
        // An apostrophe does not start a new word, otherwise the result would be "Don'T".
        QTest::newRow("title case apostrophe in word") << QStringLiteral("don't STOP") << QStringLiteral("Title case")
                                                       << QStringLiteral("Don't Stop");
        QTest::newRow("uppercase") << QStringLiteral("Hello wörld") << QStringLiteral("Uppercase")
                                   << QStringLiteral("HELLO WÖRLD");
        // The result is longer than the input, 7 characters from 6, so the conversion cannot work
        // one character at a time in place.
        QTest::newRow("uppercase sharp s grows") << QStringLiteral("straße") << QStringLiteral("Uppercase")
                                                 << QStringLiteral("STRASSE");
        // Turkish rules would give a dotted capital İ, so the conversion must not follow the
        // user's locale.
        QTest::newRow("uppercase dotted i is not Turkish") << QStringLiteral("istanbul") << QStringLiteral("Uppercase")
                                                           << QStringLiteral("ISTANBUL");
        QTest::newRow("lowercase") << QStringLiteral("HeLLo WÖRLD") << QStringLiteral("Lowercase")
                                   << QStringLiteral("hello wörld");
        // A capital sigma at the end of a word becomes U+03C2, not the usual U+03C3. The expected
        // value sets index 3 explicitly because the two are easily confused in an editor.
        QTest::newRow("lowercase final sigma") << QStringLiteral("ΟΔΟΣ") << QStringLiteral("Lowercase")
                                               << QStringLiteral("οδος").replace(3, 1, QChar(0x03C2));
        // Mode names are compared with case. One that is not recognised returns the text unchanged
        // and raises no error.
        QTest::newRow("mode compared exactly") << QStringLiteral("Hello") << QStringLiteral("uppercase")
                                               << QStringLiteral("Hello");
        QTest::newRow("original") << QStringLiteral("Hello") << QStringLiteral("Original") << QStringLiteral("Hello");
        QTest::newRow("empty text") << QString() << QStringLiteral("Uppercase") << QString();
        // The emoji and its skin tone take two UTF-16 units each, and these must stay together
        // while the letters around them change.
        QTest::newRow("emoji kept") << QStringLiteral("a👍🏽b") << QStringLiteral("Uppercase") << QStringLiteral("A👍🏽B");
    }
    void transform()
    {
        QFETCH(QString, text);
        QFETCH(QString, mode);
        QFETCH(QString, result);
        QCOMPARE(ClipLogic::transform(text, mode), result);
    }

    // Without a second argument an identity needs a full stop to qualify. Some identities are
    // refused although they have one.
    void supportsSourceReminder_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<bool>("supported");
        QTest::newRow("reverse domain") << QStringLiteral("com.example.editor") << true;
        QTest::newRow("desktop id") << QStringLiteral("org.gnome.TextEditor") << true;
        QTest::newRow("no full stop") << QStringLiteral("Finder") << false;
        QTest::newRow("own identifier") << QStringLiteral("local.ondrel.app") << false;
        QTest::newRow("own former identifier") << QStringLiteral("local.vantorel.app") << false;
        QTest::newRow("screenshot overlay") << QStringLiteral("local.ondrel.screenshot") << false;
        QTest::newRow("stored screenshot tool") << QStringLiteral("com.apple.screencapture") << false;
        QTest::newRow("unknown") << QStringLiteral("unknown") << false;
        QTest::newRow("empty") << QString() << false;
        // The excluded prefix is "demo." with its full stop, so "demonstration.app" in the next
        // row is still accepted.
        QTest::newRow("demo prefix") << QStringLiteral("demo.notes") << false;
        QTest::newRow("demo without full stop after") << QStringLiteral("demonstration.app") << true;
    }
    void supportsSourceReminder()
    {
        QFETCH(QString, bundleID);
        QFETCH(bool, supported);
        QCOMPARE(ClipLogic::supportsSourceReminder(bundleID), supported);
    }

    // Identities that name an installed desktop entry need no dot; the exclusions still apply.
    void supportsSourceReminderForDesktopEntries_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<bool>("supported");
        QTest::newRow("desktop id without a dot") << QStringLiteral("firefox") << true;
        QTest::newRow("reverse domain") << QStringLiteral("org.gnome.TextEditor") << true;
        QTest::newRow("own identifier") << QStringLiteral("local.ondrel.app") << false;
        QTest::newRow("screenshot overlay") << QStringLiteral("local.ondrel.screenshot") << false;
        // The full-stop rule would already refuse this name in the table above. Here that rule is
        // off, so the row shows that "unknown" is excluded by name, and the next row does the same
        // for an empty identity.
        QTest::newRow("unknown") << QStringLiteral("unknown") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("demo prefix") << QStringLiteral("demo.notes") << false;
    }
    void supportsSourceReminderForDesktopEntries()
    {
        QFETCH(QString, bundleID);
        QFETCH(bool, supported);
        QCOMPARE(ClipLogic::supportsSourceReminder(bundleID, ClipLogic::SourceIdentity::desktopEntry), supported);
    }

    void sharingPath_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("cleaned");
        // Each character that is not allowed becomes its own underscore and runs are not merged:
        // the space and the bracket before "final" give two.
        QTest::newRow("spaces and brackets") << QStringLiteral("My Report (final).pdf")
                                             << QStringLiteral("My_Report__final_.pdf");
        QTest::newRow("last path component") << QStringLiteral("a/b/report.pdf") << QStringLiteral("report.pdf");
        // A trailing slash does not produce an empty name; the last component that has text is
        // used.
        QTest::newRow("trailing slash") << QStringLiteral("a/b/") << QStringLiteral("b");
        QTest::newRow("200 letters cut to 150") << QString(200, u'a') << QString(150, u'a');
        // The composed letter is a single code point and is replaced whole. In the decomposed form
        // of the next row the plain i survives and only the combining mark is replaced, so names
        // are not normalised first.
        QTest::newRow("precomposed i with diaeresis") << QStringLiteral("na\u00efve.txt") << QStringLiteral("na_ve.txt");
        QTest::newRow("decomposed i with diaeresis") << QStringLiteral("nai\u0308ve.txt")
                                                     << QStringLiteral("nai_ve.txt");
        // The emoji takes two UTF-16 units, so replacing unit by unit would give two underscores.
        QTest::newRow("emoji is one scalar") << QStringLiteral("😀.png") << QStringLiteral("_.png");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << QStringLiteral("a_b_c");
        // The dots can stay because the id and a hyphen are put in front, so the final path
        // component is never just "..".
        QTest::newRow("dots kept") << QStringLiteral("..") << QStringLiteral("..");
        QTest::newRow("empty gives Clip") << QString() << QStringLiteral("Clip");
        // A lone slash is not treated as an empty name: it is cleaned to an underscore and does
        // not become "Clip".
        QTest::newRow("slash only") << QStringLiteral("/") << QStringLiteral("_");
        QTest::newRow("backslash is cleaned") << QStringLiteral("a\\b.txt") << QStringLiteral("a_b.txt");
    }
    void sharingPath()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, cleaned);
        // Written in lower case on purpose, since the path must show the id in upper case.
        const QUuid id = parseUuid(QStringView(u"0a1b2c3d-4e5f-4071-8a9b-0c1d2e3f4a5b")).value();
        const QString path = ClipLogic::sharingPath(id, fileName);
        QCOMPARE(path, QStringLiteral("/Ondrel/0A1B2C3D-4E5F-4071-8A9B-0C1D2E3F4A5B-") + cleaned);
        // The longest path is 8 characters for "/Ondrel/", 36 for the id, 1 for the hyphen and 150
        // for the name, 195 in all. The row with 200 letters reaches exactly that, so a longer
        // prefix or name limit fails here.
        QVERIFY(path.size() <= 195);
    }
};

ONDREL_TEST(TestClipLogic)
#include "TestClipLogic.moc"
