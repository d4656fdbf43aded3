/*
 * Turns a failed Dropbox reply into an error with a short summary and a sentence for the user. The
 * constructor extracts the summary once; summaryIs() and description() work on that text, and
 * description() falls back to the status when the summary names no known cause.
 */
#include "DropboxAPIError.h"

#include "json/JsonReader.h"
#include "util/Text.h"

#include <QStringDecoder>

namespace ondrel {

namespace {

QString summaryOf(const QByteArray &body)
{
    try {
        const auto document = json::JsonDocument::parse(body);
        const json::ValueReader root = document->root();
        if (root.isObject()) {
            const json::ObjectReader object = root.toObject();
            for (std::string_view key : {std::string_view("error_summary"), std::string_view("error")}) {
                const std::optional<json::ValueReader> value = object.get(key);
                if (value) {
                    // The inner try lets the search go on past a member that isn't text; if
                    // "error" is an object, the start of the body is used.
                    try {
                        return value->toString();
                    } catch (const DecodingError &) {
                        // Not a text: look further.
                    }
                }
            }
        }
    } catch (const DecodingError &) {
        // Not JSON: the start of the body below.
    }
    // The cut at 200 bytes can split a character. A stateless decoder treats the incomplete end as
    // an error instead of keeping it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString start = decoder(QByteArrayView(body).first(std::min<qsizetype>(body.size(), 200)));
    return start.trimmed();
}

} // namespace

// The summary is read from the body before the body is moved away. This rests on m_summary being
// declared before m_body, so the members must keep that order.
DropboxAPIError::DropboxAPIError(int status, QByteArray body, std::optional<double> retryAfter)
    : m_status(status), m_summary(summaryOf(body)), m_body(std::move(body)), m_retryAfter(retryAfter)
{
}

bool DropboxAPIError::summaryIs(QStringView tag) const
{
    if (!m_summary.startsWith(tag))
        return false;
    if (m_summary.size() == tag.size())
        return true;
    // The position exists, because equal lengths returned above. For the tag "path",
    // "path/not_found" matches and "pathology" does not.
    const QChar next = m_summary.at(tag.size());
    return next == QLatin1Char('/') || next == QLatin1Char('.');
}

QString DropboxAPIError::description() const
{
    // Causes in the summary go before the status: a 401 with missing_scope gets the sentence about
    // permission, not the one about an expired sign-in.
    if (m_summary.contains(QLatin1String("missing_scope")))
        return QStringLiteral("This Dropbox app doesn’t have permission for that action.");
    if (m_summary.contains(QLatin1String("insufficient_space")))
        return QStringLiteral("Your Dropbox is full.");
    if (m_summary.contains(QLatin1String("invalid_grant")))
        return QStringLiteral("That Dropbox code expired or was already used. Start the connection again.");
    if (m_status == 429)
        return QStringLiteral("Dropbox is limiting requests right now. Try again shortly.");
    if (m_status == 401)
        return QStringLiteral("Dropbox sign-in expired. Connect again in Settings.");
    if (m_status >= 500)
        return QStringLiteral("Dropbox is unavailable right now. Try again shortly.");
    QString detail = text::leftGraphemes(m_summary, 120);
    // The longer ending goes first; removing "/.." first would leave a dot behind from "/...".
    detail.remove(QLatin1String("/..."));
    detail.remove(QLatin1String("/.."));
    const QString part = detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')');
    if (m_status == 400)
        return QStringLiteral("Dropbox rejected the request") + part + QLatin1Char('.');
    return QStringLiteral("Dropbox returned an error ") + QString::number(m_status) + part + QLatin1Char('.');
}

} // namespace ondrel
