#include "JsonWriter.h"

#include "util/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ondrel::json {

namespace {
const char kHex[] = "0123456789abcdef";

inline void appendEscapedAscii(QByteArray &out, char16_t c)
{
    switch (c) {
    case u'"': out.append("\\\"", 2); return;
    case u'\\': out.append("\\\\", 2); return;
    case u'/': out.append("\\/", 2); return;
    case u'\b': out.append("\\b", 2); return;
    case u'\f': out.append("\\f", 2); return;
    case u'\n': out.append("\\n", 2); return;
    case u'\r': out.append("\\r", 2); return;
    case u'\t': out.append("\\t", 2); return;
    default:
        if (c < 0x20) {
            const char buf[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
            out.append(buf, 6);
        } else {
            out.append(char(c));
        }
    }
}

inline bool needsEscape(char16_t c)
{
    return c < 0x20 || c == u'"' || c == u'\\' || c == u'/';
}
} // namespace

JsonWriter::JsonWriter() { m_first.reserve(16); }

void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.append(',');
        m_first.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    m_out.append('{');
    m_first.push_back(true);
}

void JsonWriter::endObject()
{
    m_first.pop_back();
    m_out.append('}');
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out.append('[');
    m_first.push_back(true);
}

void JsonWriter::endArray()
{
    m_first.pop_back();
    m_out.append(']');
}

void JsonWriter::key(std::string_view name)
{
    beforeValue();
    appendString(m_out, name);
    m_out.append(':');
    m_afterKey = true;
}

void JsonWriter::value(QStringView text)
{
    beforeValue();
    appendString(m_out, text);
}

void JsonWriter::value(std::string_view utf8)
{
    beforeValue();
    appendString(m_out, utf8);
}

void JsonWriter::value(bool b)
{
    beforeValue();
    if (b)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
}

void JsonWriter::valueInt(qint64 n)
{
    beforeValue();
    appendInt(m_out, n);
}

void JsonWriter::valueUInt(quint64 n)
{
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    m_out.append(buf, r.ptr - buf);
}

void JsonWriter::valueDouble(double d)
{
    beforeValue();
    appendDouble(m_out, d);
}

void JsonWriter::valueNull()
{
    beforeValue();
    m_out.append("null", 4);
}

void JsonWriter::raw(std::string_view json)
{
    beforeValue();
    m_out.append(json.data(), qsizetype(json.size()));
}

QByteArray JsonWriter::take()
{
    QByteArray out = std::move(m_out);
    m_out = QByteArray();
    m_first.clear();
    m_afterKey = false;
    return out;
}

void JsonWriter::appendString(QByteArray &out, QStringView text)
{
    out.append('"');
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out.append(QStringView(p + runStart, end - runStart).toUtf8());
    };
    // Plain ASCII is appended byte by byte; other runs go through the UTF-8 converter.
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = p[i];
        if (c < 0x80) {
            if (needsEscape(c))
                appendEscapedAscii(out, c);
            else
                out.append(char(c));
            ++i;
            runStart = i;
        } else {
            runStart = i;
            while (i < n && p[i] >= 0x80)
                ++i;
            flush(i);
            runStart = i;
        }
    }
    out.append('"');
}

void JsonWriter::appendString(QByteArray &out, std::string_view utf8)
{
    out.append('"');
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80 && needsEscape(c))
            appendEscapedAscii(out, c);
        else
            out.append(ch);
    }
    out.append('"');
}

void JsonWriter::appendInt(QByteArray &out, qint64 n)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

void JsonWriter::appendDouble(QByteArray &out, double d)
{
    if (!std::isfinite(d))
        throw EncodingError(QStringLiteral("A number in the library is not finite and cannot be saved."));
    // Integral values in the exactly representable range are written as integers.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        if (d == 0 && std::signbit(d)) {
            out.append("-0.0", 4); // "-0" would read back as the integer 0
            return;
        }
        appendInt(out, qint64(d));
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d); // shortest round-trip form
    out.append(buf, r.ptr - buf);
}

JsonValue &JsonValue::set(std::string key, JsonValue v)
{
    auto &obj = *std::get<std::shared_ptr<Object>>(m_v);
    for (auto &member : obj) {
        if (member.first == key) {
            member.second = std::move(v);
            return *this;
        }
    }
    obj.emplace_back(std::move(key), std::move(v));
    return *this;
}

JsonValue &JsonValue::append(JsonValue v)
{
    std::get<std::shared_ptr<Array>>(m_v)->push_back(std::move(v));
    return *this;
}

void JsonValue::writeTo(JsonWriter &w, KeyOrder order) const
{
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                w.valueNull();
            else if constexpr (std::is_same_v<T, bool>)
                w.value(v);
            else if constexpr (std::is_same_v<T, qint64>)
                w.valueInt(v);
            else if constexpr (std::is_same_v<T, double>)
                w.valueDouble(v);
            else if constexpr (std::is_same_v<T, QString>)
                w.value(QStringView(v));
            else if constexpr (std::is_same_v<T, std::shared_ptr<Array>>) {
                w.beginArray();
                for (const auto &e : *v)
                    e.writeTo(w, order);
                w.endArray();
            } else {
                std::vector<const std::pair<std::string, JsonValue> *> members;
                members.reserve(v->size());
                for (const auto &m : *v)
                    members.push_back(&m);
                if (order == KeyOrder::Sorted)
                    std::sort(members.begin(), members.end(),
                              [](auto *a, auto *b) { return a->first < b->first; });
                w.beginObject();
                for (auto *m : members) {
                    w.key(m->first);
                    m->second.writeTo(w, order);
                }
                w.endObject();
            }
        },
        m_v);
}

QByteArray JsonValue::encode(KeyOrder order) const
{
    JsonWriter w;
    writeTo(w, order);
    return w.take();
}

} // namespace ondrel::json
