#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace ondrel::json {

// Compact JSON writer. Keys come out in the order they are written; "/" is written as "\/";
// doubles in the shortest form that reads back to the same value; a non-finite double
// throws EncodingError and nothing is produced.
class JsonWriter {
public:
    // Receives the output in pieces when the writer streams.
    using Sink = std::function<void(const char *data, qsizetype size)>;

    JsonWriter();
    // Streams: output goes to the sink in pieces of about a megabyte, and finish() flushes
    // the rest, so a large document never sits whole in memory.
    explicit JsonWriter(Sink sink);
    void finish();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The key of the next value inside an object. Keys are ASCII identifiers written as given.
    void key(std::string_view name);

    void value(QStringView text);
    void value(const QString &text) { value(QStringView(text)); }
    void value(std::string_view utf8);
    void value(const char *utf8) { value(std::string_view(utf8)); }
    void value(bool b);
    void valueInt(qint64 n);
    void valueUInt(quint64 n);
    void valueDouble(double d);
    void valueNull();
    // Writes already-encoded JSON as the next value.
    void raw(std::string_view json);
    // Writes already-encoded, comma-separated values as the next elements of the open array
    // (the inside of an array another writer produced). A streaming writer hands a large piece
    // to its sink as it is, without copying it.
    void elements(std::string_view json);

    QByteArray take();
    // What has been written so far (not streamed writers); valid until the next write.
    std::string_view written() const { return {m_out.constData(), size_t(m_len)}; }
    // Starts a new document, keeping the buffer for reuse.
    void clear();
    void reserve(qsizetype bytes);

    static void appendString(QByteArray &out, QStringView text);
    static void appendString(QByteArray &out, std::string_view utf8);
    // Throws EncodingError for a non-finite value.
    static void appendDouble(QByteArray &out, double d);
    static void appendInt(QByteArray &out, qint64 n);

private:
    void beforeValue();
    // Room for at least `extra` more bytes; returns where the next byte goes.
    char *room(qsizetype extra);
    void put(char c) { *room(1) = c, ++m_len; }
    void put(const char *p, qsizetype n);
    void putString(QStringView text);
    void putString(std::string_view utf8);
    void putInt(qint64 n);
    void putDouble(double d);

    // Bytes are written into m_out past m_len without resizing per value; take() trims.
    QByteArray m_out;
    qsizetype m_len = 0;
    Sink m_sink;
    std::vector<bool> m_first; // one entry per open container
    bool m_afterKey = false;
};

// A small JSON value tree, for documents that want sorted keys (digests, manifests).
class JsonValue {
public:
    using Object = std::vector<std::pair<std::string, JsonValue>>;
    using Array = std::vector<JsonValue>;

    JsonValue() : m_v(std::monostate{}) {}
    JsonValue(bool b) : m_v(b) {}
    JsonValue(int n) : m_v(qint64(n)) {}
    JsonValue(qint64 n) : m_v(n) {}
    JsonValue(double d) : m_v(d) {}
    JsonValue(const QString &s) : m_v(s) {}
    JsonValue(const char *s) : m_v(QString::fromUtf8(s)) {}
    JsonValue(Array a) : m_v(std::make_shared<Array>(std::move(a))) {}
    JsonValue(Object o) : m_v(std::make_shared<Object>(std::move(o))) {}

    static JsonValue object() { return JsonValue(Object{}); }
    static JsonValue array() { return JsonValue(Array{}); }

    // For objects: appends (or replaces) a member; for arrays: appends.
    JsonValue &set(std::string key, JsonValue v);
    JsonValue &append(JsonValue v);

    enum class KeyOrder { AsWritten, Sorted };
    // Throws EncodingError when any number is not finite.
    QByteArray encode(KeyOrder order = KeyOrder::AsWritten) const;
    void writeTo(JsonWriter &w, KeyOrder order) const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<Array>, std::shared_ptr<Object>> m_v;
};

} // namespace ondrel::json
