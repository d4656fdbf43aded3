#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string_view>

namespace ondrel::json {

class ObjectReader;
class ArrayReader;

// One JSON value with its key path (for error messages). Typed reads throw DecodingError on
// a wrong type or an invalid value.
class ValueReader {
public:
    // The path is kept as parent path plus key or index and only spelled out for messages.
    ValueReader(simdjson::dom::element e, QString parentPath, std::string_view key = {}, qsizetype index = -1)
        : m_e(e), m_parent(std::move(parentPath)), m_key(key), m_index(index)
    {
    }

    bool isNull() const { return m_e.is_null(); }
    QString path() const;

    QString toString() const;
    std::string_view toUtf8View() const;
    bool toBool() const;
    qint64 toInt64() const;
    quint32 toUInt32() const;
    // Any JSON number; integers are accepted. Non-finite values are rejected by the parser.
    double toDouble() const;
    QUuid toUuid() const;
    QByteArray toBase64Bytes() const;
    ObjectReader toObject() const;
    ArrayReader toArray() const;
    bool isArray() const { return m_e.is_array(); }
    bool isObject() const { return m_e.is_object(); }

    [[noreturn]] void fail(const QString &what) const;

private:
    simdjson::dom::element m_e;
    QString m_parent;
    std::string_view m_key;
    qsizetype m_index;
};

class ArrayReader {
public:
    ArrayReader(simdjson::dom::array a, QString path) : m_a(a), m_path(std::move(path)) {}
    qsizetype size() const { return qsizetype(m_a.size()); }
    const QString &path() const { return m_path; }

    template <typename F>
    void forEach(F &&f) const
    {
        qsizetype i = 0;
        for (simdjson::dom::element e : m_a) {
            f(ValueReader(e, m_path, {}, i), i);
            ++i;
        }
    }

private:
    simdjson::dom::array m_a;
    QString m_path;
};

// An object: optional reads give nullopt when the key is absent or null ("missing"),
// required reads throw when it is missing.
class ObjectReader {
public:
    ObjectReader(simdjson::dom::object o, QString path) : m_o(o), m_path(std::move(path)) {}

    const QString &path() const { return m_path; }
    // The value, or nullopt when absent or null.
    std::optional<ValueReader> get(std::string_view key) const;
    ValueReader required(std::string_view key) const;
    bool has(std::string_view key) const { return get(key).has_value(); }

    std::optional<QString> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<qint64> int64(std::string_view key) const;
    std::optional<quint32> uint32(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<QUuid> uuid(std::string_view key) const;
    std::optional<QByteArray> base64(std::string_view key) const;
    std::optional<ArrayReader> array(std::string_view key) const;
    std::optional<ObjectReader> object(std::string_view key) const;

private:
    simdjson::dom::object m_o;
    QString m_path;
};

// How many bytes after the end of the data still lie inside the array's own allocation, and
// may be read. The parser reads up to simdjson::SIMDJSON_PADDING bytes past the end of what it
// parses; free space at the front of the allocation (left by removing leading bytes) does not
// count, and data the array does not own has none.
qsizetype readableBytesAfter(const QByteArray &bytes);

// A parsed document. Parsing is strict (RFC 8259, valid UTF-8, finite numbers).
class JsonDocument {
public:
    // Throws DecodingError when the bytes are not one valid JSON value.
    static std::shared_ptr<JsonDocument> parse(const QByteArray &bytes);

    // Parses with this thread's reusable parser, keeping its buffers between documents (a
    // large library is read again on every save check). The root is valid until the next
    // call of parseReusing on this thread: finish with it before parsing again.
    static ValueReader parseReusing(const QByteArray &bytes);

    ValueReader root() const { return ValueReader(m_root, QString()); }

private:
    JsonDocument() = default;
    simdjson::dom::document m_document;
    simdjson::dom::element m_root;
};

} // namespace ondrel::json
