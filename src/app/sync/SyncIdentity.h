#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace ondrel::syncidentity {

// Bounds of the two parts of an account identity, in UTF-8 bytes.
inline constexpr qsizetype kMaxAddressBytes = 210;
inline constexpr qsizetype kMaxUserBytes = 255;

// The bytes of a digest as lower-case hexadecimal digits, two a byte, without separator.
QString hexDigest(QByteArrayView digest);

// The address as it counts for the identity: scheme and host in lower case, without user
// information, query, fragment or final "/".
QString normalisedAddress(const QUrl &address);

// The identity of the account `user` on the database at `address`: the hexadecimal SHA-256 of
// the normalised address, one NUL and the user. None when the normalised address is empty or
// longer than 210 bytes, or the user is not 1 to 255 printable ASCII characters without space.
std::optional<QString> identity(const QString &normalisedAddress, const QString &user);
std::optional<QString> identity(const QUrl &address, const QString &user);

// Whether `user` may be a sync account's user name (the rule of `identity`).
bool validUser(const QString &user);

} // namespace ondrel::syncidentity
