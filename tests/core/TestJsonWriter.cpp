#include "TestRegistry.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "util/Errors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;
using namespace ondrel::json;

class TestJsonWriter : public QObject {
    Q_OBJECT
private slots:
    void doubles_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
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
        QCOMPARE(std::signbit(back), std::signbit(value));
        QVERIFY(back == value);
    }

    void nonFiniteFails_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    }

    void nonFiniteFails()
    {
        QFETCH(double, value);
        JsonWriter w;
        w.beginArray();
        QVERIFY_THROWS_EXCEPTION(EncodingError, w.valueDouble(value));
        auto tree = JsonValue::array();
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
        QCOMPARE(v.encode(JsonValue::KeyOrder::Sorted),
                 QByteArray("{\"Z\":true,\"entries\":[{\"a\":2.5,\"b\":1}],\"path\":\"x\\/y\"}"));
    }
};

ONDREL_TEST(TestJsonWriter)
#include "TestJsonWriter.moc"
