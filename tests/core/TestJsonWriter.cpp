/*
 * Pins down the exact bytes JsonWriter and JsonValue::encode produce, and for doubles and short
 * strings also that JsonDocument reads the same value back. Bulk string output is judged by a
 * second, simpler encoder: both referenceString overloads pass their text to escapeOneByOne as
 * 16-bit units, and the result must equal the writer's byte for byte. Qt Test pairs a function
 * ending in _data with the test of the same name and runs that test once per row. The large string
 * rows hold whole lists of texts, so one row can stand for thousands of cases.
 */
#include "TestRegistry.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "util/Errors.h"

#include <QtTest>

#include <QRandomGenerator>

#include <cmath>
#include <limits>

using namespace ondrel;
using namespace ondrel::json;

namespace {

// The writer's string rules, one unit at a time: the judge for the writer's block-wise copying.
QByteArray escapeOneByOne(const char16_t *p, qsizetype n, bool utf8)
{
    QByteArray out("\"");
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // The continue in each case goes on with the for loop, so a unit with a short escape never
        // reaches the range checks below.
        switch (c) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'/': out += "\\/"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20) {
            out += "\\u00" + QByteArray::number(c, 16).rightJustified(2, '0');
        } else if (c < 0x80 || utf8) {
            // Without utf8, only units below 0x80 get here, so the cast to char loses nothing.
            out += char(c); // UTF-8 input: bytes from 0x80 up go out unchanged
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // The halves are converted together, since neither is a character alone: D83D DC4D
            // becomes the four bytes F0 9F 91 8D. The extra step of i keeps the low half from
            // being met again as a lone surrogate.
            out += QStringView(p + i, 2).toUtf8();
            ++i;
        } else {
            // A lone surrogate is written as U+FFFD.
            out += QString(QChar(QChar::isSurrogate(c) ? char16_t(0xFFFD) : c)).toUtf8();
        }
    }
    out += '"';
    return out;
}

QByteArray referenceString(const QString &text)
{
    return escapeOneByOne(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), false);
}

// Widens each byte to a unit of its own, 0 to 255, so one loop serves both encodings. The utf8
// flag then keeps bytes from 0x80 up from being taken for characters and encoded a second time.
QByteArray referenceString(const QByteArray &utf8)
{
    std::u16string units;
    for (char ch : utf8)
        units += char16_t(static_cast<unsigned char>(ch));
    return escapeOneByOne(units.data(), qsizetype(units.size()), true);
}

// Units that end a run of plain ASCII, with the plain edges next to them.
const QList<QString> kSpecials = {
    QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("/"), QStringLiteral("\n"), QStringLiteral("\t"),
    QString(QChar(0x00)), QString(QChar(0x01)), QString(QChar(0x1F)), QString(QChar(0x20)), QString(QChar(0x7F)),
    QString(QChar(0x80)), QString(QChar(0xFF)), QString(QChar(0x100)), QString(QChar(0x122)), QString(QChar(0x7FF)),
    QString(QChar(0x800)), QString(QChar(0x7FFF)), QString(QChar(0x8000)), QString(QChar(0x802F)),
    QString(QChar(0xFFFD)), QString(QChar(0xFFFF)), QStringLiteral("é"), QStringLiteral("日"),
    QStringLiteral("👍"),                            // surrogate pair
    QString(QChar(0xD83D)),                         // lone high surrogate
    QString(QChar(0xDC4D)),                         // lone low surrogate
    QString(QChar(0xDC4D)) + QChar(0xD83D),         // low before high: two lone halves
    QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDC4D), // lone high, then a pair
};

// Letters running through the alphabet from the one salt picks: plainRun(3, 25) is "zab". Because
// neighbours differ, a block copied from the wrong offset shows up, which a run of one repeated
// letter would hide.
QString plainRun(int length, int salt)
{
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(u'a' + (i + salt) % 26);
    return s;
}

} // namespace

// The Q_OBJECT class lives in a .cpp file, so the moc output has to be included at the end of that
// file, or the meta-object would be undefined.
class TestJsonWriter : public QObject {
    Q_OBJECT
private slots:
    // The expected texts are the shortest digits that still read back to the same double, with an
    // exponent only for very large or very small magnitudes.
    void doubles_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        // The fraction keeps this a floating-point number. Read as an integer, -0 would lose its
        // sign.
        QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
        QTest::newRow("1970 as 2001-based date") << -978307200.0 << QByteArray("-978307200");
        QTest::newRow("fraction") << 0.35 << QByteArray("0.35");
        QTest::newRow("date with fraction") << 786567890.123456 << QByteArray("786567890.123456");
        QTest::newRow("manual order") << -1750000000.25 << QByteArray("-1750000000.25");
        QTest::newRow("2^53 is no longer integral form") << 9007199254740992.0 << QByteArray("9007199254740992");
        QTest::newRow("very large") << 1e20 << QByteArray("1e+20");
        QTest::newRow("largest double") << std::numeric_limits<double>::max()
                                        << QByteArray("1.7976931348623157e+308");
        QTest::newRow("very small") << 1e-7 << QByteArray("1e-07");
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QByteArray("5e-324");
        QTest::newRow("one third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
        // This sum is not the double nearest to 0.3, so 17 digits are needed; "0.3" would read
        // back as a different value.
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    }

    void doubles()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        JsonWriter w;
        w.valueDouble(value);
        const QByteArray out = w.take();
        QCOMPARE(out, written);
        // Reads back to the very same double.
        const auto doc = JsonDocument::parse(out);
        const double back = doc->root().toDouble();
        // -0.0 == 0.0 is true, so the sign needs a check of its own.
        QCOMPARE(std::signbit(back), std::signbit(value));
        // A plain == inside QVERIFY, because QCOMPARE accepts doubles that are merely very close.
        QVERIFY(back == value);
    }

    void nonFiniteFails_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    }

    // JSON has no notation for infinity or NaN, so both ways of writing have to refuse them: the
    // writer at the call, the tree at encode().
    void nonFiniteFails()
    {
        QFETCH(double, value);
        JsonWriter w;
        w.beginArray();
        QVERIFY_THROWS_EXCEPTION(EncodingError, w.valueDouble(value));
        auto tree = JsonValue::array();
        // Building the tree with such a value has to succeed. This line stands outside the macro,
        // so an exception here would fail the test.
        tree.append(JsonValue(value));
        QVERIFY_THROWS_EXCEPTION(EncodingError, tree.encode());
    }

    void strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("slash escaped") << QStringLiteral("Assets/A/b.png") << QByteArray("\"Assets\\/A\\/b.png\"");
        QTest::newRow("quotes and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("controls") << QStringLiteral("\n\r\t\b\f") << QByteArray("\"\\n\\r\\t\\b\\f\"");
        QTest::newRow("other control") << QString(QChar(0x01)) << QByteArray("\"\\u0001\"");
        QTest::newRow("unicode raw") << QStringLiteral("é👍🏽") << QStringLiteral("\"é👍🏽\"").toUtf8();
        QTest::newRow("mixed") << QStringLiteral("a/é/b") << QStringLiteral("\"a\\/é\\/b\"").toUtf8();
    }

    void strings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        JsonWriter w;
        w.value(text);
        const QByteArray out = w.take();
        QCOMPARE(out, written);
        QCOMPARE(JsonDocument::parse(out)->root().toString(), text);
    }

    // The block-wise string writing against the one-unit-at-a-time rules, on runs of plain
    // ASCII broken by every kind of unit at every offset, and on random mixes.
    void stringsMatchUnitByUnitRules_data()
    {
        QTest::addColumn<QStringList>("texts");

        QStringList plain;
        for (int length = 0; length <= 70; ++length)
            plain << plainRun(length, length) << QString(length, QChar(0x20)) << QString(length, QChar(0x7F));
        QTest::newRow("plain ASCII of every length") << plain;

        QStringList breaks;
        // For each special this makes 861 texts (1 + 2 + ... + 41). With length 2 and at 1, for
        // example, the text is "c", the special, "b".
        for (const QString &special : kSpecials)
            for (int length = 0; length <= 40; ++length)
                for (int at = 0; at <= length; ++at)
                    breaks << plainRun(at, length) + special + plainRun(length - at, at);
        QTest::newRow("one special unit at every offset") << breaks;

        QStringList twoBreaks;
        // At gap 0 the two touch, which can change their meaning: a lone high surrogate followed
        // by a lone low one is a valid pair there, but two U+FFFD at wider gaps. The tail shrinks
        // as the gap grows, so the plain letters number 25 throughout.
        for (const QString &first : kSpecials)
            for (const QString &second : kSpecials)
                for (int gap = 0; gap <= 18; ++gap)
                    twoBreaks << plainRun(5, gap) + first + plainRun(gap, 1) + second + plainRun(20 - gap, 2);
        QTest::newRow("two special units at every gap") << twoBreaks;

        QStringList runs;
        // Repeating can form pairs as well: low before high, written twice, is a lone low half, a
        // pair and a lone high half.
        for (const QString &special : kSpecials)
            for (int count = 1; count <= 20; ++count)
                runs << special.repeated(count) << QStringLiteral("ab") + special.repeated(count) + plainRun(17, count);
        QTest::newRow("runs of special units") << runs;

        QStringList mixed;
        // The fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator rng(20240611);
        for (int i = 0; i < 3000; ++i) {
            QString s;
            const int length = int(rng.bounded(120));
            // From 0 to 100 inclusive: at 100 the text comes wholly from the ASCII range 0x20 to
            // 0x7F, at 0 that branch is never taken.
            const int plainShare = int(rng.bounded(101));
            while (s.size() < length) {
                if (int(rng.bounded(100)) < plainShare)
                    s += QChar(char16_t(0x20 + rng.bounded(0x60)));
                else if (rng.bounded(2))
                    s += kSpecials.at(int(rng.bounded(kSpecials.size())));
                else
                    s += QChar(char16_t(rng.bounded(0x10000))); // any unit, surrogates included
            }
            mixed << s;
        }
        QTest::newRow("random mixes") << mixed;
    }

    void stringsMatchUnitByUnitRules()
    {
        QFETCH(QStringList, texts);
        // The first mismatch ends the row. Its message shows the text as hex, since lone
        // surrogates and controls would not print legibly.
        for (const QString &text : texts) {
            JsonWriter w;
            w.value(text);
            const QByteArray written = w.take();
            if (written != referenceString(text))
                QFAIL(qPrintable(QStringLiteral("\"%1\" (units %2): %3 instead of %4")
                                     .arg(text, QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(text.utf16()),
                                                                               text.size() * 2).toHex(' ')),
                                          QString::fromLatin1(written.toHex(' ')),
                                          QString::fromLatin1(referenceString(text).toHex(' ')))));
            // Appended to a buffer with other content, through the static helper.
            QByteArray appended("x");
            // The helper has to leave the existing "x" alone and add the same bytes as value(),
            // quotes included.
            JsonWriter::appendString(appended, QStringView(text));
            QCOMPARE(appended, "x" + written);
        }
    }

    // UTF-8 text is copied byte for byte apart from the escapes, also when it is not valid UTF-8.
    void utf8StringsMatchByteByByteRules()
    {
        QList<QByteArray> specials;
        for (int c = 0; c < 0x20; ++c)
            specials << QByteArray(1, char(c));
        // 0x80 and 0xff on their own are not valid UTF-8; the last two entries are whole
        // characters of two and four bytes.
        specials << "\"" << "\\" << "/" << " " << "\x7f" << "\x80" << "\xff" << "\xc3\xa9" << "\xf0\x9f\x91\x8d";
        QList<QByteArray> texts;
        for (const QByteArray &special : specials)
            for (int length = 0; length <= 40; ++length)
                for (int at = 0; at <= length; ++at)
                    texts << plainRun(at, length).toLatin1() + special + plainRun(length - at, at).toLatin1();
        QRandomGenerator rng(7);
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes(int(rng.bounded(80)), Qt::Uninitialized);
            for (char &b : bytes)
                b = rng.bounded(4) ? char(0x20 + rng.bounded(0x60)) : char(rng.bounded(256));
            texts << bytes;
        }
        for (const QByteArray &text : texts) {
            JsonWriter w;
            // The explicit size matters, as some texts contain zero bytes that would end a C
            // string early.
            w.value(std::string_view(text.constData(), size_t(text.size())));
            const QByteArray written = w.take();
            if (written != referenceString(text))
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(QString::fromLatin1(text.toHex(' ')), QString::fromLatin1(written.toHex(' ')),
                                          QString::fromLatin1(referenceString(text).toHex(' ')))));
        }
    }

    // Elements encoded by another writer join an open array as if written in place.
    void elementsJoinTheOpenArray()
    {
        JsonWriter part;
        part.beginArray();
        part.valueInt(2);
        part.value(QStringLiteral("a/b"));
        part.endArray();
        // Strips the brackets and leaves 2,"a\/b". This is a view into part's buffer, so part must
        // not change until w has taken the elements; clear() comes after the last use.
        const std::string_view inner = part.written().substr(1, part.written().size() - 2);

        JsonWriter w;
        w.beginArray();
        w.elements(inner);
        // An empty run must add neither an element nor a comma, so the next run is still joined by
        // a single comma.
        w.elements({});
        w.elements(inner);
        w.endArray();
        QCOMPARE(w.take(), QByteArray("[2,\"a\\/b\",2,\"a\\/b\"]"));

        // Cleared, the writer starts a new document in the same buffer.
        part.clear();
        part.beginObject();
        part.endObject();
        QCOMPARE(QByteArray(part.written().data(), qsizetype(part.written().size())), QByteArray("{}"));
    }

    void containersAndKeyOrder()
    {
        JsonWriter w;
        w.beginObject();
        w.key("z");
        w.valueInt(-3);
        w.key("a");
        w.beginArray();
        w.value(true);
        w.valueNull();
        w.beginObject();
        w.endObject();
        w.beginArray();
        w.endArray();
        w.endArray();
        w.key("m");
        // The largest 32-bit unsigned value; passed through a signed 32-bit type it would come out
        // as -1.
        w.valueUInt(4294967295u);
        w.endObject();
        QCOMPARE(w.take(), QByteArray("{\"z\":-3,\"a\":[true,null,{},[]],\"m\":4294967295}"));
    }

    void sortedKeys()
    {
        auto inner = JsonValue::object();
        inner.set("b", 1).set("a", JsonValue(2.5));
        auto v = JsonValue::object();
        v.set("path", QStringLiteral("x/y")).set("entries", JsonValue(JsonValue::Array{inner})).set("Z", true);
        QCOMPARE(v.encode(JsonValue::KeyOrder::AsWritten),
                 QByteArray("{\"path\":\"x\\/y\",\"entries\":[{\"b\":1,\"a\":2.5}],\"Z\":true}"));
        // Sorting reaches into nested objects too, and goes by character code: "Z" (0x5A) comes
        // before "entries" (0x65).
        QCOMPARE(v.encode(JsonValue::KeyOrder::Sorted),
                 QByteArray("{\"Z\":true,\"entries\":[{\"a\":2.5,\"b\":1}],\"path\":\"x\\/y\"}"));
    }
};

ONDREL_TEST(TestJsonWriter)
#include "TestJsonWriter.moc"
