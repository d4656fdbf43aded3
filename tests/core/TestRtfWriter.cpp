#include "TestRegistry.h"

#include "pasteboard/RtfWriter.h"

#if __has_include("pasteboard/RtfReader.h")
#include "pasteboard/RtfReader.h"
#define ONDREL_HAVE_RTF_READER 1
#endif

#include <QtTest>

using namespace ondrel;

class TestRtfWriter : public QObject {
    Q_OBJECT
private slots:
    void body_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("Hello, world 123!") << QByteArray("Hello, world 123!");
        QTest::newRow("control symbols") << QStringLiteral("a\\b{c}") << QByteArray("a\\\\b\\{c\\}");
        QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\rd\n") << QByteArray("a\\par\nb\\par\nc\\par\nd\\par\n");
        QTest::newRow("two line feeds") << QStringLiteral("a\n\n") << QByteArray("a\\par\n\\par\n");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tab b");
        QTest::newRow("latin") << QStringLiteral("café") << QByteArray("caf\\u233?");
        QTest::newRow("euro") << QStringLiteral("5€") << QByteArray("5\\u8364?");
        QTest::newRow("above 0x7fff is negative") << QString(QChar(0xFF71)) << QByteArray("\\u-143?");
        QTest::newRow("surrogate pair") << QStringLiteral("😀") << QByteArray("\\u-10179?\\u-8704?");
        QTest::newRow("other controls") << QString(QChar(0x01)) + QChar(0x7F) << QByteArray("\\u1?\\u127?");
        QTest::newRow("letter after escape") << QStringLiteral("éa") << QByteArray("\\u233?a");
    }

    void body()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, body);
        const QByteArray empty = RtfWriter::document(QString());
        const QByteArray header = empty.left(empty.size() - 1);
        const QByteArray doc = RtfWriter::document(text);
        QVERIFY(doc.startsWith(header));
        QVERIFY(doc.endsWith('}'));
        QCOMPARE(doc.mid(header.size(), doc.size() - header.size() - 1), body);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("Hello");
        QTest::newRow("control symbols") << QStringLiteral("a\\b{c}");
        QTest::newRow("lines") << QStringLiteral("l1\nl2\n\nl4\n");
        QTest::newRow("tab") << QStringLiteral("tab\there");
        QTest::newRow("unicode") << QStringLiteral("café 5€ ｱ 😀 end");
        QTest::newRow("letter after escape") << QStringLiteral("éa");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
#ifdef ONDREL_HAVE_RTF_READER
        QCOMPARE(RtfReader::plainText(RtfWriter::document(text)), text);
#else
        QSKIP("no RTF reader in this build");
#endif
    }

    void documentIsAsciiWithBalancedGroups()
    {
        const QByteArray doc = RtfWriter::document(QStringLiteral("{{}} \\ ünïcødé 😀 \n\t end"));
        QVERIFY(doc.startsWith("{\\rtf1\\ansi"));
        int depth = 0;
        for (qsizetype i = 0; i < doc.size(); ++i) {
            const char c = doc[i];
            QVERIFY2(uchar(c) < 0x80, "RTF output must be 7-bit");
            if (c == '\\') {
                ++i; // the escaped character or the first letter of a control word
                continue;
            }
            if (c == '{')
                ++depth;
            if (c == '}')
                --depth;
            QVERIFY(depth >= 0);
            if (depth == 0)
                QCOMPARE(i, doc.size() - 1);
        }
        QCOMPARE(depth, 0);
    }
};

ONDREL_TEST(TestRtfWriter)
#include "TestRtfWriter.moc"
