/*
 * Checks the stored token record and converts it to and from JSON. decode() tests only that the
 * members are there with the right types, so a decoded record can still fail valid(). The member
 * names in encode() and decode() must stay the same, or stored records no longer load.
 */
#include "DropboxCredentials.h"
#include "DropboxReplies.h"

#include "json/JsonWriter.h"

#include <cmath>

namespace ondrel {

bool DropboxCredentials::validToken(QStringView token)
{
    if (token.isEmpty() || token.size() > 4095)
        return false;
    for (QChar c : token) {
        // Leaves out the space, control characters and everything beyond ASCII, so the length
        // counted above is also the length in bytes.
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool DropboxCredentials::valid() const
{
    return validToken(accessToken) && validToken(refreshToken) && std::isfinite(expires) && expires > 0;
}

QByteArray DropboxCredentials::encode() const
{
    json::JsonWriter writer;
    writer.beginObject();
    writer.key("appKey");
    writer.value(appKey);
    writer.key("accessToken");
    writer.value(accessToken);
    writer.key("refreshToken");
    writer.value(refreshToken);
    writer.key("expires");
    writer.valueDouble(expires);
    writer.endObject();
    return writer.take();
}

std::optional<DropboxCredentials> DropboxCredentials::decode(const QByteArray &utf8)
{
    const std::optional<JsonObjectReply> reply = JsonObjectReply::parse(utf8);
    if (!reply)
        return std::nullopt;
    DropboxCredentials record;
    const std::optional<QString> appKey = reply->string("appKey");
    const std::optional<QString> access = reply->string("accessToken");
    const std::optional<QString> refresh = reply->string("refreshToken");
    const std::optional<simdjson::dom::element> expires = reply->member("expires");
    // Whole numbers count too: get_double() converts a stored 1700000000 to a double.
    if (!appKey || !access || !refresh || !expires || !expires->is_number())
        return std::nullopt;
    record.appKey = *appKey;
    record.accessToken = *access;
    record.refreshToken = *refresh;
    record.expires = expires->get_double().value();
    return record;
}

} // namespace ondrel
