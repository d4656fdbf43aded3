/*
 * Decides whether a link's text names a web address that may be contacted. url() checks length and
 * characters, splits the text itself and passes the decoded host to publicHost(), which compares
 * it with local names, then reads it as an IPv4 or IPv6 literal, and last checks it as a DNS name.
 * Literals in the text and addresses a lookup returned both end in publicIPv4() or publicIPv6(),
 * so one set of blocks holds for both. The functions keep no state between calls.
 */
#include "LinkPreviewPolicy.h"

#include "util/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace ondrel::LinkPreviewPolicy {

namespace {

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

struct Parts {
    QString scheme;
    bool hasUserInfo = false;
    bool hasAuthority = false;
    QString host; // percent-decoded, as written
    int port = -1;
    bool valid = true;
};

// The parts of an RFC 3986 reference as written: scheme, whether there is user information,
// the host percent-decoded, the port.
Parts split(const QString &text)
{
    Parts parts;
    qsizetype i = 0;
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0 && text.at(0).isLetter() && text.at(0).unicode() < 0x80) {
        bool schemeChars = true;
        for (qsizetype k = 0; k < colon; ++k) {
            const QChar c = text.at(k);
            if (c.unicode() >= 0x80 || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')) {
                schemeChars = false;
                break;
            }
        }
        if (schemeChars) {
            parts.scheme = text.left(colon).toLower();
            i = colon + 1;
        }
    }
    if (text.mid(i, 2) != QLatin1String("//"))
        return parts;
    parts.hasAuthority = true;
    i += 2;
    qsizetype end = i;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
        ++end;
    QString authority = text.mid(i, end - i);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        parts.hasUserInfo = true;
        authority = authority.mid(at + 1);
    }
    QString host = authority;
    QString port;
    // An IPv6 literal holds colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" gives the host "[::1]" and the port "8080".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            parts.valid = false;
            return parts;
        }
        host = authority.left(close + 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                parts.valid = false;
                return parts;
            }
            port = rest.mid(1);
        }
    } else if (const qsizetype c = authority.lastIndexOf(u':'); c >= 0) {
        host = authority.left(c);
        port = authority.mid(c + 1);
    }
    for (QChar c : port) {
        if (c < u'0' || c > u'9') {
            parts.valid = false;
            return parts;
        }
    }
    if (!port.isEmpty()) {
        bool ok = false;
        parts.port = port.toInt(&ok);
        if (!ok || parts.port > 65535) {
            parts.valid = false;
            return parts;
        }
    }
    // Decoded once, so "%6cocalhost" is judged as "localhost". Text encoded twice keeps a "%"
    // here, which publicHost() refuses.
    parts.host = QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()));
    return parts;
}

// A URI reference as RFC 3986 allows it (non-ASCII letters too, as in an IRI): no spaces, no
// characters outside its sets, every "%" followed by two hexadecimal digits.
bool wellFormed(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80)
            continue;
        if (c <= 0x20 || c == 0x7F)
            return false;
        if (QByteArrayView("<>\"{}|\\^`").contains(char(c)))
            return false;
        if (c == u'%') {
            auto hex = [](QChar h) {
                return (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F');
            };
            // The two digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches
            // the size of 3, so it is refused before at() reads past the end.
            if (i + 2 >= text.size() || !hex(text.at(i + 1)) || !hex(text.at(i + 2)))
                return false;
        }
    }
    return true;
}

bool inBlock(quint32 address, quint32 block, int bits)
{
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (block & mask);
}

constexpr quint32 ip(quint8 a, quint8 b, quint8 c, quint8 d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// Refused both as the whole host and as its ending after a dot: "lan" and "printer.lan" match,
// "my.wlan" does not.
const char *const kLocalNames[] = {"localhost", "local", "localdomain", "internal", "intranet", "home",
                                   "home.arpa", "lan",       "test",  "invalid",  "onion"};

bool validLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return true;
}

} // namespace

QString normalisedHost(const QString &host)
{
    // Trims a whole run of these characters, not one pair: "[::1]" becomes "::1" and
    // "Example.com." becomes "example.com". A host of dots alone ends up empty, which publicHost()
    // refuses.
    QString h = host.toLower();
    qsizetype begin = 0;
    qsizetype end = h.size();
    auto trimmable = [](QChar c) { return c == u'[' || c == u']' || c == u'.'; };
    while (begin < end && trimmable(h.at(begin)))
        ++begin;
    while (end > begin && trimmable(h.at(end - 1)))
        --end;
    return h.mid(begin, end - begin);
}

std::optional<QHostAddress> literalAddress(const QString &host)
{
    const QByteArray bytes = host.toUtf8();
    if (bytes.contains('\0'))
        return std::nullopt;
    in_addr v4{};
    // inet_aton also reads short, hexadecimal and octal forms: "127.1" and "0x7f000001" are both
    // 127.0.0.1. It stores network byte order, while QHostAddress takes host order.
    if (inet_aton(bytes.constData(), &v4) != 0)
        return QHostAddress(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        return QHostAddress(v6.s6_addr);
    return std::nullopt;
}

bool publicIPv4(quint32 a)
{
    static const struct {
        quint32 block;
        int bits;
    } refused[] = {
        {ip(0, 0, 0, 0), 8},     {ip(10, 0, 0, 0), 8},      {ip(100, 64, 0, 0), 10},  {ip(127, 0, 0, 0), 8},
        {ip(169, 254, 0, 0), 16}, {ip(172, 16, 0, 0), 12},  {ip(192, 0, 0, 0), 24},   {ip(192, 0, 2, 0), 24},
        {ip(192, 88, 99, 0), 24}, {ip(192, 168, 0, 0), 16}, {ip(198, 18, 0, 0), 15},  {ip(198, 51, 100, 0), 24},
        {ip(203, 0, 113, 0), 24}, {ip(224, 0, 0, 0), 3},
    };
    for (const auto &r : refused) {
        if (inBlock(a, r.block, r.bits))
            return false;
    }
    return true;
}

bool publicIPv6(const std::array<quint8, 16> &b)
{
    if (b[0] == 0) {
        bool mapped = b[10] == 0xFF && b[11] == 0xFF;
        for (int i = 1; i <= 9 && mapped; ++i)
            mapped = b[i] == 0;
        if (mapped)
            return publicIPv4(ip(b[12], b[13], b[14], b[15]));
        return false;
    }
    // Only 2000::/3 is global unicast, first bytes 20 to 3F; this drops fc00::/7, fe80::/10 and
    // ff00::/8.
    if (b[0] < 0x20 || b[0] > 0x3F)
        return false;
    if (b[0] != 0x20)
        return true;
    // 2002::/16 (6to4) carries an IPv4 address inside it, which would go unchecked.
    if (b[1] == 0x02)
        return false;
    if (b[1] != 0x01)
        return true;
    if (b[2] == 0x00 || b[2] == 0x01)
        return false;
    if (b[2] == 0x0D && b[3] == 0xB8)
        return false;
    return true;
}

bool publicAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // toIPv4Address() also succeeds for a mapped IPv6 address, so the protocol is tested too;
    // mapped ones go on to publicIPv6(), which unwraps them. A null address has neither protocol
    // and is refused.
    if (address.protocol() == QAbstractSocket::IPv4Protocol && isV4)
        return publicIPv4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::array<quint8, 16> bytes{};
    std::memcpy(bytes.data(), v6.c, 16);
    return publicIPv6(bytes);
}

bool publicHost(const QString &given)
{
    const QString host = normalisedHost(given);
    if (host.isEmpty() || host.contains(u'%') || host.contains(u'\\'))
        return false;
    for (const char *name : kLocalNames) {
        const QLatin1StringView local(name);
        if (host == local || host.endsWith(u'.' + QString(local)))
            return false;
    }
    const QByteArray bytes = host.toUtf8();
    in_addr v4{};
    // Literals must be read before the name rules: "0x7f.1" would pass as two valid labels, yet
    // inet_aton reads it as 127.0.0.1.
    if (!bytes.contains('\0') && inet_aton(bytes.constData(), &v4) != 0)
        return publicIPv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (!bytes.contains('\0') && inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        std::array<quint8, 16> b{};
        std::memcpy(b.data(), v6.s6_addr, 16);
        return publicIPv6(b);
    }
    if (host.contains(u':') || !host.contains(u'.') || bytes.size() > 253)
        return false;
    bool numeric = true;
    for (QChar c : host) {
        if (c != u'.' && !c.isNumber()) {
            numeric = false;
            break;
        }
    }
    if (numeric)
        return false;
    for (QStringView label : QStringView(host).split(u'.')) {
        if (!validLabel(label))
            return false;
    }
    return true;
}

Verdict url(const QString &text)
{
    // The default verdict has no address and says unsupported, so a plain return below refuses
    // with that reason. An accepted verdict keeps that value too, so accepted() has to be asked
    // first.
    Verdict verdict;
    if (text::utf8Length(text) > kMaximumTextBytes)
        return verdict;
    // Runs before trimming, so a line break at the end refuses the text as well.
    for (char32_t c : text.toUcs4()) {
        if (isControl(c))
            return verdict;
    }
    const QString trimmed = text::trimmed(text);
    if (!wellFormed(trimmed))
        return verdict;
    const Parts parts = split(trimmed);
    if (!parts.valid)
        return verdict;
    if (parts.scheme != QLatin1String("http") && parts.scheme != QLatin1String("https"))
        return verdict;
    if (parts.hasUserInfo)
        return verdict;
    if (!parts.hasAuthority || parts.host.isEmpty())
        return verdict;
    // A host with white space is no host: inet_aton would read only its first word.
    for (QChar c : parts.host) {
        // wellFormed() lets no plain space through, but "%20" has been decoded by now, and U+00A0
        // is outside its ASCII checks.
        if (c.isSpace()) {
            verdict.rejection = Rejection::privateAddress;
            return verdict;
        }
    }
    if (!publicHost(parts.host)) {
        verdict.rejection = Rejection::privateAddress;
        return verdict;
    }
    // The address to ask for, built from the same text; the host checks above ran on the
    // host as written, before any rewriting of it.
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return verdict;
    Address address;
    address.url = parsed;
    address.host = normalisedHost(parts.host);
    address.port = parts.port >= 0 ? parts.port : (parts.scheme == QLatin1String("https") ? 443 : 80);
    verdict.address = std::move(address);
    return verdict;
}

} // namespace ondrel::LinkPreviewPolicy
