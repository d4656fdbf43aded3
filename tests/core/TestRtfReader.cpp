#include "TestRegistry.h"

#include "pasteboard/RtfReader.h"
#include "util/Errors.h"

#include <QtTest>

using namespace ondrel;

class TestRtfReader : public QObject {
    Q_OBJECT
private slots:
    void plainText_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");

        QTest::newRow("simple") << QByteArray("{\\rtf1\\ansi Hello world}") << QStringLiteral("Hello world");
        QTest::newRow("par line tab")
            << QByteArray("{\\rtf1\\ansi a\\par b\\line c\\tab d}") << QStringLiteral("a\nb\nc\td");
        QTest::newRow("source line breaks are not text")
            << QByteArray("{\\rtf1\\ansi one\r\ntwo\n\\par\r\nthree}") << QStringLiteral("onetwo\nthree");
        QTest::newRow("escaped braces and backslash")
            << QByteArray("{\\rtf1 \\{x\\} \\\\ y}") << QStringLiteral("{x} \\ y");
        QTest::newRow("space after control word is a delimiter")
            << QByteArray("{\\rtf1\\b bold\\b0  plain}") << QStringLiteral("bold plain");
        QTest::newRow("cp1252 by default")
            << QByteArray("{\\rtf1\\ansi caf\\'e9 \\'93q\\'94 \\'80}")
            << QStringLiteral("café “q” €");
        QTest::newRow("ansicpg 1251")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << QStringLiteral("При");
        QTest::newRow("font charset overrides the code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}"
                          "{\\f1\\fcharset128 MS Gothic;}}\\f0 A\\f1 \\'82\\'a0\\f0 \\'e9}")
            << QStringLiteral("Aあé");
        QTest::newRow("shift_jis trail byte written as a literal")
            << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'83A}") << QStringLiteral("ア");
        QTest::newRow("unicode with fallback skipped")
            << QByteArray("{\\rtf1\\ansi\\uc1 na\\u239?ve}") << QStringLiteral("naïve");
        QTest::newRow("negative unicode and uc2")
            << QByteArray("{\\rtf1\\uc2 \\u-3913\\'3f\\'3fx}") << QString(QChar(0xF0B7)) + QStringLiteral("x");
        QTest::newRow("uc0 skips nothing")
            << QByteArray("{\\rtf1\\uc0\\u233 e}") << QStringLiteral("ée");
        QTest::newRow("surrogate pair")
            << QByteArray("{\\rtf1\\uc1\\u-10179?\\u-8704?}") << QStringLiteral("😀");
        QTest::newRow("uc is scoped to its group")
            << QByteArray("{\\rtf1\\uc1{\\uc3 a}\\u233?b}") << QStringLiteral("aéb");
        QTest::newRow("skipped tables and info")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
                          "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}{\\author Me}}Body}")
            << QStringLiteral("Body");
        QTest::newRow("starred destinations")
            << QByteArray("{\\rtf1{\\*\\generator Writer;}{\\*\\expandedcolortbl;;}{\\*\\unknownthing zzz}ok}")
            << QStringLiteral("ok");
        QTest::newRow("field gives its result only")
            << QByteArray("{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://example.com/\"}}"
                          "{\\fldrslt{\\ul link}}} now}")
            << QStringLiteral("see link now");
        QTest::newRow("field instruction without star")
            << QByteArray("{\\rtf1{\\field{\\fldinst INCLUDETEXT \"/etc/passwd\"}{\\fldrslt shown}}}")
            << QStringLiteral("shown");
        QTest::newRow("picture and object are skipped")
            << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}{\\object\\objemb{\\*\\objdata 0102}"
                          "{\\result{\\pict 00}}}b}")
            << QStringLiteral("ab");
        QTest::newRow("binary data is skipped byte for byte")
            << QByteArray("{\\rtf1 a{\\*\\blob\\bin4 }{\\}b}c}") << QStringLiteral("ac");
        QTest::newRow("binary in text counts as fallback")
            << QByteArray("{\\rtf1\\uc1\\u233\\bin2 xyz}") << QStringLiteral("éz");
        QTest::newRow("special characters")
            << QByteArray("{\\rtf1 a\\~b\\emdash c\\bullet\\-d\\_e\\lquote f\\rdblquote}")
            << QStringLiteral("a\u00A0b\u2014c\u2022d\u2011e\u2018f\u201D");
        QTest::newRow("escaped line break is a paragraph")
            << QByteArray("{\\rtf1 a\\\nb}") << QStringLiteral("a\nb");
        QTest::newRow("trailing content after the document")
            << QByteArray("{\\rtf1 done}\r\n\0junk", 19) << QStringLiteral("done");
        QTest::newRow("leading white space") << QByteArray("\r\n {\\rtf1 x}") << QStringLiteral("x");
        QTest::newRow("list text is not doubled")
            << QByteArray("{\\rtf1{\\listtext\\'95\\tab}Item\\par}") << QStringLiteral("Item\n");
        QTest::newRow("document from a text editor")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n\\cocoatextscaling0\\cocoaplatform0"
                          "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
                          "{\\*\\expandedcolortbl;;}\n\\paperw11900\\paperh16840\\vieww11520\\viewkind0\n"
                          "\\pard\\tx566\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 Hello\\\nWorld}")
            << QStringLiteral("Hello\nWorld");
        QTest::newRow("mac code page")
            << QByteArray("{\\rtf1\\mac caf\\'8e}") << QStringLiteral("café");
    }

    void plainText()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(RtfReader::plainText(rtf), text);
    }

    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("error");

        QTest::newRow("not rtf") << QByteArray("Hello") << QStringLiteral("The rich text is not an RTF document.");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("The rich text is not an RTF document.");
        QTest::newRow("deep nesting")
            << QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + QByteArray(100000, '}') + "}"
            << QStringLiteral("The rich text is nested too deeply.");
        QTest::newRow("truncated group") << QByteArray("{\\rtf1\\ansi{\\b bold") << QStringLiteral("The rich text ends too early.");
        QTest::newRow("truncated hex") << QByteArray("{\\rtf1 \\'e") << QStringLiteral("The rich text ends too early.");
        QTest::newRow("truncated backslash") << QByteArray("{\\rtf1 \\") << QStringLiteral("The rich text ends too early.");
        QTest::newRow("bin past the end")
            << QByteArray("{\\rtf1{\\*\\x\\bin999999999 abc}}") << QStringLiteral("The rich text ends too early.");
        QTest::newRow("bin with a huge length")
            << QByteArray("{\\rtf1\\bin99999999999999999999999 a}") << QStringLiteral("The rich text ends too early.");
        QTest::newRow("negative bin")
            << QByteArray("{\\rtf1\\bin-5 abcdef}") << QStringLiteral("The rich text has a negative binary length.");
    }

    void hostileInput()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, error);
        try {
            RtfReader::plainText(rtf);
            QFAIL("no error");
        } catch (const DecodingError &e) {
            QCOMPARE(e.description(), error);
        }
    }

    void hugeUnicodeValuesBecomeReplacementCharacters()
    {
        const QByteArray rtf("{\\rtf1\\uc1 a\\u99999999999999999999?b\\u70000?c\\u-40000?d\\u-10179?e}");
        const QString repl(QChar(QChar::ReplacementCharacter));
        // The lone high surrogate from \u-10179 is replaced too.
        QCOMPARE(RtfReader::plainText(rtf), QStringLiteral("a") + repl + "b" + repl + "c" + repl + "d" + repl + "e");
    }

    void limitsAreConfigurable()
    {
        RtfReader::Limits limits;
        limits.maxBytes = 16;
        const QByteArray fits("{\\rtf1 12345678}");
        QCOMPARE(fits.size(), 16);
        QCOMPARE(RtfReader::plainText(fits, limits), QStringLiteral("12345678"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, RtfReader::plainText(QByteArray("{\\rtf1 123456789}"), limits));

        limits = {};
        limits.maxDepth = 3;
        QCOMPARE(RtfReader::plainText(QByteArray("{\\rtf1{{x}}}"), limits), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, RtfReader::plainText(QByteArray("{\\rtf1{{{x}}}}"), limits));
    }

    void defaultSizeLimit()
    {
        QByteArray big("{\\rtf1 ");
        big.append(QByteArray(5'000'000 - big.size() - 1, 'a'));
        big.append('}');
        QCOMPARE(big.size(), 5'000'000);
        QCOMPARE(RtfReader::plainText(big).size(), 5'000'000 - 8);
        big.insert(7, 'a');
        try {
            RtfReader::plainText(big);
            QFAIL("no error");
        } catch (const DecodingError &e) {
            QCOMPARE(e.description(), QStringLiteral("The rich text is too large."));
        }
    }

    void unmatchedClosingBraceInsideTheDocumentEndsIt()
    {
        // The document's own closing brace ends reading: what follows is not part of it.
        QCOMPARE(RtfReader::plainText(QByteArray("{\\rtf1 a}}b")), QStringLiteral("a"));
    }
};

ONDREL_TEST(TestRtfReader)
#include "TestRtfReader.moc"
