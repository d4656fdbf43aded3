/*
 * Reads Dropbox's JSON replies, accepting a link or an upload only if it passes a row of checks,
 * and writes JSON that fits into an HTTP header. JsonObjectReply keeps the parser together with
 * the object, which is a view into the parser's memory. A failed check gives none without saying
 * which one it was.
 */
#include "DropboxReplies.h"
#include "DropboxHosts.h"

#include "util/Clock.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace ondrel {

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::optional<QString> stringMember(simdjson::dom::object object, std::string_view key)
{
    simdjson::dom::element value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS || !value.is_string())
        return std::nullopt;
    // Copies the text out of the parser's memory, so the result may outlive the reply.
    return fromUtf8(std::string_view(value.get_string().value()));
}

bool isBlankOrBreak(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// An internet date-time (RFC 3339), with or without fractional seconds; none otherwise.
std::optional<QDateTime> internetDateTime(const QString &text)
{
    // The pattern demands a full time and a zone, because Qt::ISODate alone also takes a bare
    // date, or a time without a zone, which it reads as local.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})")));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The pattern allows a small "t" and "z"; Qt gets them as capitals.
    QString normal = text.toUpper();
    QDateTime when = QDateTime::fromString(normal, Qt::ISODate);
    if (!when.isValid())
        when = QDateTime::fromString(normal, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

} // namespace

std::optional<JsonObjectReply> JsonObjectReply::parse(const QByteArray &bytes)
{
    JsonObjectReply reply;
    // Shared, so that copies of the reply keep alive the memory m_object points into. Parsing
    // again with the same parser would invalidate them.
    reply.m_parser = std::make_shared<simdjson::dom::parser>();
    simdjson::dom::element root;
    // The last argument lets simdjson copy the bytes when they lack the padding it needs to read
    // past their end.
    if (reply.m_parser->parse(bytes.constData(), size_t(bytes.size()), true).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    if (root.get_object().get(reply.m_object) != simdjson::SUCCESS)
        return std::nullopt;
    return reply;
}

std::optional<simdjson::dom::element> JsonObjectReply::member(std::string_view key) const
{
    simdjson::dom::element value;
    if (m_object.at_key(key).get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<QString> JsonObjectReply::string(std::string_view key) const { return stringMember(m_object, key); }

namespace dropboxreplies {

std::optional<QUrl> linkURL(simdjson::dom::object link, QStringView sharedPath)
{
    simdjson::dom::element url;
    if (link.at_key("url").get(url) != simdjson::SUCCESS || !url.is_string())
        return std::nullopt;
    const std::string_view utf8 = url.get_string().value();
    if (utf8.size() > 4096)
        return std::nullopt;
    const QString text = fromUtf8(utf8);
    for (QChar c : text) {
        if (isBlankOrBreak(c))
            return std::nullopt;
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return std::nullopt;
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    if (!parsed.userName().isEmpty() || !parsed.password().isEmpty() || parsed.userInfo().size() > 0)
        return std::nullopt;
    if (parsed.port() != -1 && parsed.port() != 443)
        return std::nullopt;
    const QString host = parsed.host().toLower();
    if (host.isEmpty() || (host != dropboxhosts::webDomain && !host.endsWith(QLatin1Char('.') + dropboxhosts::webDomain)))
        return std::nullopt;
    // The tag and the path are optional: a link without them passes, one that names another kind
    // or another path does not.
    if (const std::optional<QString> tag = stringMember(link, ".tag"); tag && *tag != QLatin1String("file"))
        return std::nullopt;
    if (const std::optional<QString> path = stringMember(link, "path_lower");
        path && path->compare(sharedPath, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    simdjson::dom::element expires;
    // A link without this member counts as unlimited, but a present one must be a readable date,
    // so null refuses the link.
    if (link.at_key("expires").get(expires) == simdjson::SUCCESS) {
        if (!expires.is_string())
            return std::nullopt;
        const std::optional<QDateTime> when = internetDateTime(fromUtf8(std::string_view(expires.get_string().value())));
        if (!when)
            return std::nullopt;
        const double unix = double(when->toMSecsSinceEpoch()) / 1000.0;
        // The expiry must lie after the present moment; a link that ends exactly now is refused.
        if (!(unix > Clock::now().toUnix()))
            return std::nullopt;
    }
    return parsed;
}

std::optional<QString> uploadedPath(simdjson::dom::object reply, QStringView expectedPath, qint64 byteCount)
{
    if (byteCount < 0 || !expectedPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const std::optional<QString> path = stringMember(reply, "path_lower");
    if (!path || path->compare(expectedPath, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    simdjson::dom::element size;
    if (reply.at_key("size").get(size) != simdjson::SUCCESS)
        return std::nullopt;
    // The same size can arrive in different number types: simdjson gives whole numbers as INT64,
    // those too large for it as UINT64, and 1024.0 as DOUBLE.
    switch (size.type()) {
    case simdjson::dom::element_type::INT64:
        if (size.get_int64().value() != byteCount)
            return std::nullopt;
        break;
    case simdjson::dom::element_type::UINT64:
        // The cast keeps the value, since negative counts were refused at the start.
        if (size.get_uint64().value() != quint64(byteCount))
            return std::nullopt;
        break;
    case simdjson::dom::element_type::DOUBLE: {
        const double value = size.get_double().value();
        // The second comparison, in whole numbers, catches sizes above 2^53, where neighbours
        // share one double: 9007199254740993 rounds to 9007199254740992, so the first comparison
        // alone would take the two as equal.
        if (!std::isfinite(value) || value != double(byteCount) || qint64(value) != byteCount)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // Gives back the path as the reply spells it, which may differ from expectedPath in letter
    // case.
    return path;
}

QByteArray headerJSON(const json::JsonValue &object)
{
    const QByteArray compact = object.encode();
    const QString text = QString::fromUtf8(compact);
    QByteArray out;
    out.reserve(compact.size() + 16);
    static constexpr char hex[] = "0123456789abcdef";
    // Goes by UTF-16 units, so a character beyond U+FFFF becomes two escapes, the surrogate pair
    // JSON expects.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The limit is 0x7E so that the control character 0x7F is escaped too.
        if (u <= 0x7E) {
            out.append(char(u));
            continue;
        }
        // Takes the four hex digits from the highest down: U+00E9 gives 0, 0, e, 9.
        const char escape[6] = {'\\', 'u', hex[(u >> 12) & 0xF], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF], hex[u & 0xF]};
        out.append(escape, 6);
    }
    return out;
}

} // namespace dropboxreplies

} // namespace ondrel
