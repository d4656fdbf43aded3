#include "JsonReader.h"

#include "io/FileSystem.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <cmath>
#include <limits>

namespace ondrel::json {

namespace {
QString describePath(const QString &path) { return path.isEmpty() ? QStringLiteral("the document") : path; }

QString childPath(const QString &parent, std::string_view key)
{
    QString p = parent;
    if (!p.isEmpty())
        p += u'.';
    p += QString::fromUtf8(key.data(), qsizetype(key.size()));
    return p;
}
} // namespace

QString ValueReader::path() const
{
    if (m_index >= 0)
        return m_parent + u'[' + QString::number(m_index) + u']';
    if (!m_key.empty())
        return childPath(m_parent, m_key);
    return m_parent;
}

void ValueReader::fail(const QString &what) const
{
    throw DecodingError(QStringLiteral("Invalid value at %1: %2.").arg(describePath(path()), what));
}

std::string_view ValueReader::toUtf8View() const
{
    std::string_view s;
    if (m_e.get_string().get(s) != simdjson::SUCCESS)
        fail(QStringLiteral("expected a string"));
    return s;
}

QString ValueReader::toString() const
{
    const std::string_view s = toUtf8View();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool ValueReader::toBool() const
{
    bool b = false;
    if (m_e.get_bool().get(b) != simdjson::SUCCESS)
        fail(QStringLiteral("expected true or false"));
    return b;
}

qint64 ValueReader::toInt64() const
{
    using simdjson::dom::element_type;
    switch (m_e.type()) {
    case element_type::INT64:
        return m_e.get_int64().value_unsafe();
    case element_type::UINT64:
        fail(QStringLiteral("integer out of range"));
    case element_type::DOUBLE: {
        const double d = m_e.get_double().value_unsafe();
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
        fail(QStringLiteral("expected an integer"));
    }
    default:
        fail(QStringLiteral("expected an integer"));
    }
}

quint32 ValueReader::toUInt32() const
{
    using simdjson::dom::element_type;
    double d = 0;
    switch (m_e.type()) {
    case element_type::INT64:
        d = double(m_e.get_int64().value_unsafe());
        break;
    case element_type::UINT64:
        fail(QStringLiteral("integer out of range"));
    case element_type::DOUBLE:
        d = m_e.get_double().value_unsafe();
        if (d != std::trunc(d))
            fail(QStringLiteral("expected an integer"));
        break;
    default:
        fail(QStringLiteral("expected an integer"));
    }
    if (d < 0 || d > 4294967295.0)
        fail(QStringLiteral("integer out of range"));
    return quint32(d);
}

double ValueReader::toDouble() const
{
    using simdjson::dom::element_type;
    switch (m_e.type()) {
    case element_type::INT64:
        return double(m_e.get_int64().value_unsafe());
    case element_type::UINT64:
        return double(m_e.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
        const double d = m_e.get_double().value_unsafe();
        if (!std::isfinite(d))
            fail(QStringLiteral("number out of range"));
        return d;
    }
    default:
        fail(QStringLiteral("expected a number"));
    }
}

QUuid ValueReader::toUuid() const
{
    const auto id = parseUuid(toUtf8View());
    if (!id)
        fail(QStringLiteral("not a valid identifier"));
    return *id;
}

QByteArray ValueReader::toBase64Bytes() const
{
    const std::string_view s = toUtf8View();
    auto result = QByteArray::fromBase64Encoding(QByteArray::fromRawData(s.data(), qsizetype(s.size())),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    // Standard alphabet, padded: the length must be a multiple of four.
    if (!result || s.size() % 4 != 0)
        fail(QStringLiteral("not valid Base64"));
    return *std::move(result);
}

ObjectReader ValueReader::toObject() const
{
    simdjson::dom::object o;
    if (m_e.get_object().get(o) != simdjson::SUCCESS)
        fail(QStringLiteral("expected an object"));
    return ObjectReader(o, path());
}

ArrayReader ValueReader::toArray() const
{
    simdjson::dom::array a;
    if (m_e.get_array().get(a) != simdjson::SUCCESS)
        fail(QStringLiteral("expected an array"));
    return ArrayReader(a, path());
}

std::optional<ValueReader> ObjectReader::get(std::string_view key) const
{
    simdjson::dom::element e;
    if (m_o.at_key(key).get(e) != simdjson::SUCCESS || e.is_null())
        return std::nullopt;
    return ValueReader(e, m_path, key);
}

ValueReader ObjectReader::required(std::string_view key) const
{
    auto v = get(key);
    if (!v)
        throw DecodingError(QStringLiteral("Missing value for key %1.").arg(describePath(childPath(m_path, key))));
    return *std::move(v);
}

#define ONDREL_OPT_READ(Type, name, conv)                                                         \
    std::optional<Type> ObjectReader::name(std::string_view key) const                            \
    {                                                                                             \
        auto v = get(key);                                                                        \
        if (!v)                                                                                   \
            return std::nullopt;                                                                  \
        return v->conv();                                                                         \
    }

ONDREL_OPT_READ(QString, string, toString)
ONDREL_OPT_READ(bool, boolean, toBool)
ONDREL_OPT_READ(qint64, int64, toInt64)
ONDREL_OPT_READ(quint32, uint32, toUInt32)
ONDREL_OPT_READ(double, number, toDouble)
ONDREL_OPT_READ(QUuid, uuid, toUuid)
ONDREL_OPT_READ(QByteArray, base64, toBase64Bytes)
ONDREL_OPT_READ(ArrayReader, array, toArray)
ONDREL_OPT_READ(ObjectReader, object, toObject)

#undef ONDREL_OPT_READ

namespace {

// Room for a large document in the parser and the document up front, with the buffers advised
// for huge pages: parsing a large library writes tens of megabytes of fresh memory, and on a
// machine where a page fault is expensive that otherwise costs more than the parsing itself. A
// failure here is left for the parse to report.
void prepareForLarge(simdjson::dom::parser &parser, simdjson::dom::document &document, size_t bytes)
{
    if (bytes < size_t(fs::kHugePageBufferBytes))
        return;
    if (parser.allocate(bytes) != simdjson::SUCCESS || document.allocate(bytes) != simdjson::SUCCESS)
        return;
    // The least each buffer holds for this capacity: one structural index, one tape word and five
    // thirds of a byte of strings per byte of input.
    fs::adviseHugePages(parser.implementation->structural_indexes.get(), qsizetype(bytes * sizeof(uint32_t)));
    fs::adviseHugePages(document.tape.get(), qsizetype(bytes * sizeof(uint64_t)));
    fs::adviseHugePages(document.string_buf.get(), qsizetype(bytes / 3 * 5));
}

} // namespace

std::shared_ptr<JsonDocument> JsonDocument::parse(const QByteArray &bytes)
{
    std::shared_ptr<JsonDocument> doc(new JsonDocument());
    // The parser's own buffers (as large again as the document's) are only needed while parsing:
    // they go when it returns, and the document keeps the values.
    simdjson::dom::parser parser;
    prepareForLarge(parser, doc->m_document, size_t(bytes.size()));
    // Bytes with room for the parser's padding after them are parsed in place.
    const bool padded = readableBytesAfter(bytes) >= qsizetype(simdjson::SIMDJSON_PADDING);
    const auto err = parser.parse_into_document(doc->m_document, bytes.constData(), size_t(bytes.size()), !padded)
                         .get(doc->m_root);
    if (err != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("The data isn’t valid JSON (%1).").arg(QString::fromUtf8(simdjson::error_message(err))));
    return doc;
}

qsizetype readableBytesAfter(const QByteArray &bytes)
{
    // capacity() counts the whole allocation, free space in front of the data included; only the
    // space after the end is what the parser may read. A shallow copy gives access to the array's
    // data pointer without detaching anything.
    QByteArray alias = bytes;
    return alias.data_ptr().freeSpaceAtEnd();
}

ValueReader JsonDocument::parseReusing(const QByteArray &bytes)
{
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Without room for the parser's padding after the bytes, simdjson copies them into its own
    // padded buffer first.
    const bool padded = readableBytesAfter(bytes) >= qsizetype(simdjson::SIMDJSON_PADDING);
    const auto err = parser.parse(bytes.constData(), size_t(bytes.size()), !padded).get(root);
    if (err != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("The data isn’t valid JSON (%1).").arg(QString::fromUtf8(simdjson::error_message(err))));
    return ValueReader(root, QString());
}

} // namespace ondrel::json
