#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel {

// The stored token record of a Dropbox connection, kept as JSON text in the keyring item
// "dropbox-session" and nowhere else.
struct DropboxCredentials {
    QString appKey;
    QString accessToken;
    QString refreshToken;
    // When the access token expires, in seconds since 1970-01-01 00:00 UTC.
    double expires = 0;

    // 1 to 4,095 bytes, each printable ASCII from "!" to "~".
    static bool validToken(QStringView token);
    // Both tokens valid and `expires` finite and above zero (the app key is compared by the
    // reader, not here).
    bool valid() const;

    // The stored form: one compact JSON object of the four members. Throws EncodingError for
    // a non-finite `expires`.
    QByteArray encode() const;
    // None unless the text is a JSON object with the four members of these types (others are
    // ignored).
    static std::optional<DropboxCredentials> decode(const QByteArray &utf8);
};

} // namespace ondrel
