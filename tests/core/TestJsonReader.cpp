#include "TestRegistry.h"

#include "json/JsonReader.h"

#include <QtTest>

#include <cstring>

using namespace ondrel;

class TestJsonReader : public QObject {
    Q_OBJECT
private slots:
    // The parser may read SIMDJSON_PADDING bytes past the end of the data; only free space after
    // the end counts for that, never the space left in front by removing leading bytes.
    void paddingIsTheSpaceAfterTheData()
    {
        constexpr qsizetype padding = qsizetype(simdjson::SIMDJSON_PADDING);
        // Ends in a number, which the parser reads with wide loads.
        const QByteArray document(R"({"name":"ünïcode","list":[1,2.5,"x"],"last":12345678901234567})");
        const qsizetype front = 4 * padding;
        QByteArray bytes(front + document.size(), Qt::Uninitialized);
        std::memset(bytes.data(), ' ', size_t(front));
        std::memcpy(bytes.data() + front, document.constData(), size_t(document.size()));
        bytes.remove(0, front);
        QCOMPARE(bytes, document);
        // The fixture: the allocation has room, but all of it lies in front of the data.
        QVERIFY(bytes.capacity() - bytes.size() >= padding);
        QVERIFY(json::readableBytesAfter(bytes) < padding);

        const json::ObjectReader root = json::JsonDocument::parseReusing(bytes).toObject();
        QCOMPARE(root.string("name"), std::optional<QString>(QStringLiteral("ünïcode")));
        QCOMPARE(root.array("list")->size(), 3);
        QCOMPARE(root.int64("last"), std::optional<qint64>(12345678901234567));

        QByteArray roomy = document;
        roomy.reserve(document.size() + 2 * padding);
        QVERIFY(json::readableBytesAfter(roomy) >= padding);
        QCOMPARE(json::JsonDocument::parseReusing(roomy).toObject().int64("last"),
                 std::optional<qint64>(12345678901234567));

        // Data the array does not own has nothing readable after it.
        const QByteArray raw = QByteArray::fromRawData(document.constData(), document.size());
        QCOMPARE(json::readableBytesAfter(raw), qsizetype(0));
        QCOMPARE(json::JsonDocument::parseReusing(raw).toObject().string("name"),
                 std::optional<QString>(QStringLiteral("ünïcode")));
    }
};

ONDREL_TEST(TestJsonReader)
#include "TestJsonReader.moc"
