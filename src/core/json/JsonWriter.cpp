#include "JsonWriter.h"

#include "util/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel::json {

namespace {
const char kHex[] = "0123456789abcdef";

// ASCII that goes out as it is.
inline bool isPlain(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\' && c != u'/';
}

// The escape of an ASCII character that is not plain.
inline char *putEscape(char *d, unsigned c)
{
    *d++ = '\\';
    switch (c) {
    case '"': *d++ = '"'; break;
    case '\\': *d++ = '\\'; break;
    case '/': *d++ = '/'; break;
    case '\b': *d++ = 'b'; break;
    case '\f': *d++ = 'f'; break;
    case '\n': *d++ = 'n'; break;
    case '\r': *d++ = 'r'; break;
    case '\t': *d++ = 't'; break;
    default:
        *d++ = 'u'; *d++ = '0'; *d++ = '0';
        *d++ = kHex[(c >> 4) & 0xF];
        *d++ = kHex[c & 0xF];
    }
    return d;
}

// Writes the unit at p that is not plain (an escape, or the UTF-8 form of a character or of a
// surrogate pair) and moves p past what it consumed.
inline char *putSpecial(char *d, const char16_t *&p, const char16_t *end)
{
    const char16_t c = *p++;
    if (c < 0x80)
        return putEscape(d, c);
    if (c < 0x800) {
        *d++ = char(0xC0 | (c >> 6));
        *d++ = char(0x80 | (c & 0x3F));
    } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
        const char32_t u = QChar::surrogateToUcs4(c, *p++);
        *d++ = char(0xF0 | (u >> 18));
        *d++ = char(0x80 | ((u >> 12) & 0x3F));
        *d++ = char(0x80 | ((u >> 6) & 0x3F));
        *d++ = char(0x80 | (u & 0x3F));
    } else {
        // A lone surrogate has no UTF-8 form: write the replacement character.
        const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
        *d++ = char(0xE0 | (u >> 12));
        *d++ = char(0x80 | ((u >> 6) & 0x3F));
        *d++ = char(0x80 | (u & 0x3F));
    }
    return d;
}

#if defined(__SSE2__)
// Plain-run scanners: each writes the bytes of a whole block of units to d and returns how many
// units at the block's start are plain (only those bytes count).

inline int plainBytes(__m128i bytes)
{
    // As signed bytes, everything below 0x20 and everything from 0x80 up is less than 0x20.
    __m128i bad = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    const unsigned mask = unsigned(_mm_movemask_epi8(bad));
    return mask ? __builtin_ctz(mask) : 16;
}

// 16 units. Packing with unsigned saturation keeps 0x00-0xFF, turns 0x100-0x7FFF into 0xFF and
// 0x8000-0xFFFF into 0x00, so a unit packs to a plain byte exactly when it is plain itself.
inline int plainUnits16(const char16_t *p, char *d)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    const __m128i bytes = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
    return plainBytes(bytes);
}

// UTF-8 bytes: those from 0x80 up go out unchanged.
inline int plainUtf8Bytes(__m128i bytes)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    __m128i bad = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    const unsigned mask = unsigned(_mm_movemask_epi8(bad));
    return mask ? __builtin_ctz(mask) : 16;
}

// 16 UTF-8 bytes.
inline int plainUtf8Bytes16(const char *p, char *d)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
    return plainUtf8Bytes(bytes);
}

inline quint64 load64(const char *p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline quint64 load32(const char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The same for the last 1 to 15 bytes of a text, gathered in registers with overlapping loads
// inside the text (a copy to memory would stall the block load); the zero bytes past the end
// stop the run there.
inline int plainUtf8Tail(const char *p, qsizetype left, char *d)
{
    quint64 lo = 0;
    quint64 hi = 0;
    if (left >= 8) {
        lo = load64(p);
        if (left > 8)
            hi = load64(p + left - 8) >> ((16 - left) * 8);
    } else if (left >= 4) {
        lo = load32(p) | load32(p + left - 4) << ((left - 4) * 8);
    } else {
        const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
        lo = quint64(u[0]) | quint64(u[left / 2]) << (left / 2 * 8) | quint64(u[left - 1]) << ((left - 1) * 8);
    }
    const __m128i bytes = _mm_set_epi64x(qint64(hi), qint64(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
    return plainUtf8Bytes(bytes);
}
#else
inline int plainUnits16(const char16_t *p, char *d)
{
    int i = 0;
    for (; i < 16 && isPlain(p[i]); ++i)
        d[i] = char(p[i]);
    return i;
}

inline int plainUtf8Bytes16(const char *p, char *d)
{
    int i = 0;
    for (; i < 16 && (static_cast<unsigned char>(p[i]) >= 0x80 || isPlain(char16_t(p[i]))); ++i)
        d[i] = p[i];
    return i;
}

inline int plainUtf8Tail(const char *p, qsizetype left, char *d)
{
    char block[16] = {};
    std::memcpy(block, p, size_t(left));
    return plainUtf8Bytes16(block, d);
}
#endif

// Room writeStringBody needs past the escaped text: blocks are stored whole.
constexpr qsizetype kBlockSlack = 16;

// The escaped UTF-8 form of n UTF-16 units, without quotes; d has room for 6 bytes per unit
// and kBlockSlack more. Runs of plain ASCII are copied a block at a time (the last, short
// block from a copy padded with units that end a run); everything else goes unit by unit.
char *writeStringBody(char *d, const char16_t *p, qsizetype n)
{
    const char16_t *const end = p + n;
    while (p < end) {
        const qsizetype left = end - p;
        int plain;
        if (left >= 16) {
            plain = plainUnits16(p, d);
        } else {
            char16_t block[16] = {};
            std::memcpy(block, p, size_t(left) * sizeof(char16_t));
            plain = plainUnits16(block, d);
        }
        p += plain;
        d += plain;
        if (plain == 16 || p == end)
            continue;
        do
            d = putSpecial(d, p, end);
        while (p < end && !isPlain(*p));
    }
    return d;
}

// The same for UTF-8 text, which is copied as it is apart from the escapes.
char *writeStringBody(char *d, const char *p, qsizetype n)
{
    const char *const end = p + n;
    while (p < end) {
        const qsizetype left = end - p;
        int plain;
        if (left >= 16) {
            plain = plainUtf8Bytes16(p, d);
        } else {
            plain = plainUtf8Tail(p, left, d);
        }
        p += plain;
        d += plain;
        if (plain == 16 || p == end)
            continue;
        d = putEscape(d, static_cast<unsigned char>(*p++));
    }
    return d;
}
} // namespace

namespace {
constexpr qsizetype kStreamChunk = 1 << 20;
}

JsonWriter::JsonWriter() { m_first.reserve(16); }

JsonWriter::JsonWriter(Sink sink) : m_sink(std::move(sink))
{
    m_first.reserve(16);
    m_out.resize(kStreamChunk + 4096);
}

void JsonWriter::finish()
{
    if (m_sink && m_len > 0)
        m_sink(m_out.constData(), m_len);
    m_len = 0;
}

void JsonWriter::reserve(qsizetype bytes)
{
    if (m_out.size() < m_len + bytes)
        m_out.resize(m_len + bytes);
}

char *JsonWriter::room(qsizetype extra)
{
    if (m_sink && m_len > 0 && m_len + extra > kStreamChunk) {
        m_sink(m_out.constData(), m_len);
        m_len = 0;
    }
    const qsizetype need = m_len + extra;
    if (m_out.size() < need)
        m_out.resize(std::max(need, m_out.size() * 2 + 256));
    return m_out.data() + m_len;
}

void JsonWriter::put(const char *p, qsizetype n)
{
    std::memcpy(room(n), p, size_t(n));
    m_len += n;
}

void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            put(',');
        m_first.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    put('{');
    m_first.push_back(true);
}

void JsonWriter::endObject()
{
    m_first.pop_back();
    put('}');
}

void JsonWriter::beginArray()
{
    beforeValue();
    put('[');
    m_first.push_back(true);
}

void JsonWriter::endArray()
{
    m_first.pop_back();
    put(']');
}

void JsonWriter::key(std::string_view name)
{
    beforeValue();
    putString(name);
    put(':');
    m_afterKey = true;
}

void JsonWriter::value(QStringView text)
{
    beforeValue();
    putString(text);
}

void JsonWriter::value(std::string_view utf8)
{
    beforeValue();
    putString(utf8);
}

void JsonWriter::value(bool b)
{
    beforeValue();
    if (b)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::valueInt(qint64 n)
{
    beforeValue();
    putInt(n);
}

void JsonWriter::valueUInt(quint64 n)
{
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    put(buf, r.ptr - buf);
}

void JsonWriter::valueDouble(double d)
{
    beforeValue();
    putDouble(d);
}

void JsonWriter::valueNull()
{
    beforeValue();
    put("null", 4);
}

void JsonWriter::raw(std::string_view json)
{
    beforeValue();
    put(json.data(), qsizetype(json.size()));
}

void JsonWriter::elements(std::string_view json)
{
    if (json.empty())
        return;
    beforeValue();
    if (m_sink && qsizetype(json.size()) >= kStreamChunk / 4) {
        if (m_len > 0)
            m_sink(m_out.constData(), m_len);
        m_len = 0;
        m_sink(json.data(), qsizetype(json.size()));
        return;
    }
    put(json.data(), qsizetype(json.size()));
}

void JsonWriter::clear()
{
    m_len = 0;
    m_first.clear();
    m_afterKey = false;
}

QByteArray JsonWriter::take()
{
    m_out.resize(m_len);
    QByteArray out = std::move(m_out);
    m_out = QByteArray();
    m_len = 0;
    m_first.clear();
    m_afterKey = false;
    return out;
}

void JsonWriter::putString(QStringView text)
{
    // Worst case per UTF-16 unit: six bytes (\u00XX).
    char *const begin = room(text.size() * 6 + 2 + kBlockSlack);
    char *d = begin;
    *d++ = '"';
    d = writeStringBody(d, text.utf16(), text.size());
    *d++ = '"';
    m_len += d - begin;
}

void JsonWriter::putString(std::string_view utf8)
{
    char *const begin = room(qsizetype(utf8.size()) * 6 + 2 + kBlockSlack);
    char *d = begin;
    *d++ = '"';
    d = writeStringBody(d, utf8.data(), qsizetype(utf8.size()));
    *d++ = '"';
    m_len += d - begin;
}

void JsonWriter::putInt(qint64 n)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    put(buf, r.ptr - buf);
}

void JsonWriter::putDouble(double d)
{
    if (!std::isfinite(d))
        throw EncodingError(QStringLiteral("A number in the library is not finite and cannot be saved."));
    // Integral values in the exactly representable range are written as integers.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        if (d == 0 && std::signbit(d)) {
            put("-0.0", 4); // "-0" would read back as the integer 0
            return;
        }
        putInt(qint64(d));
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d); // shortest round-trip form
    put(buf, r.ptr - buf);
}

void JsonWriter::appendString(QByteArray &out, QStringView text)
{
    JsonWriter w;
    w.putString(text);
    out += w.take();
}

void JsonWriter::appendString(QByteArray &out, std::string_view utf8)
{
    JsonWriter w;
    w.putString(utf8);
    out += w.take();
}

void JsonWriter::appendInt(QByteArray &out, qint64 n)
{
    JsonWriter w;
    w.putInt(n);
    out += w.take();
}

void JsonWriter::appendDouble(QByteArray &out, double d)
{
    JsonWriter w;
    w.putDouble(d);
    out += w.take();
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
