/*
 * Reduces a server address and user name to one fixed-length key, so that different spellings of
 * the same account give the same digest. The URL overload of identity() normalises first and then
 * calls the text overload, which expects an address already normalised.
 */
#include "SyncIdentity.h"

#include <QCryptographicHash>

namespace ondrel::syncidentity {

QString hexDigest(QByteArrayView digest)
{
    return QString::fromLatin1(digest.toByteArray().toHex());
}

QString normalisedAddress(const QUrl &address)
{
    QUrl url = address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool validUser(const QString &user)
{
    const QByteArray bytes = user.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kMaxUserBytes)
        return false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E)
            return false;
    }
    return true;
}

std::optional<QString> identity(const QString &normalisedAddress, const QString &user)
{
    const QByteArray address = normalisedAddress.toUtf8();
    if (address.isEmpty() || address.size() > kMaxAddressBytes || !validUser(user))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(address);
    // validUser() excludes NUL, so the separator keeps "ab" + "c" apart from "a" + "bc". The
    // explicit length is needed to hash the zero byte.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(user.toUtf8());
    return hexDigest(hash.result());
}

std::optional<QString> identity(const QUrl &address, const QString &user)
{
    return identity(normalisedAddress(address), user);
}

} // namespace ondrel::syncidentity
