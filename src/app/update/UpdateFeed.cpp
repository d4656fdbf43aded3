/*
 * Turns a fetched feed document into a manifest that can be acted on, and holds the checks used
 * around it. The outer JSON carries two base64 texts; both are decoded strictly, the Ed25519
 * signature is checked over the decoded payload, and only then is that payload parsed as the
 * manifest. The order matters, because no field of the manifest is looked at before the signature
 * holds. The functions share no state, so each can be called on its own.
 */
#include "UpdateFeed.h"

#include "net/IntegrationError.h"
#include "util/Errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <openssl/evp.h>

#include <memory>

namespace ondrel::update {

QString notConfiguredText()
{
    return QStringLiteral("A signed update feed hasn’t been configured");
}

QString signatureFailedText()
{
    return QStringLiteral("Update signature verification failed.");
}

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                              || c == '/';
        // Once one '=' is seen, each later character must be '=' too: "QQ==" passes, while "Q=Q="
        // is refused at its second Q.
        if (c == '=') {
            ++padding;
            continue;
        }
        if (!alphabet || padding > 0)
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// Walks both texts in step, comparing digit runs as text and never converting them, so a run of
// any length cannot overflow. For "1.10" and "1.9" the "1" and "." match, then the run "10" is
// longer than "9" and the result is 1.
int compareVersions(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            // Leading zeros do not count; then the longer run is the greater number.
            qsizetype is = i, js = j;
            // Stopping one short of the end keeps the last digit, so "0" and "000" both shrink to
            // "0" and compare equal.
            while (is + 1 < ie && a[is] == u'0')
                ++is;
            while (js + 1 < je && b[js] == u'0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            // Both runs have the same length here, so comparing them character by character gives
            // the same order as comparing their values.
            const int c = a.sliced(is, ie - is).compare(b.sliced(js, je - js));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one text is used up. "1.2" against "1.2.1" leaves ".1" in the second, so the result
    // is -1.
    const bool aLeft = i < a.size(), bLeft = j < b.size();
    return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.data()), 32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // separate digest for this key type.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The call gives 1 for a match, 0 for a mismatch and possibly a negative number for other
    // errors, so only an exact 1 may count as verified.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.data()),
                            size_t(message.size()))
           == 1;
}

std::optional<QUrl> httpsFeed(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool automaticUpdatesAllowed(bool onboardingCompleted, const QString &feed, const QString &key)
{
    if (!onboardingCompleted)
        return false;
    const std::optional<QUrl> url = httpsFeed(feed);
    // httpsFeed leaves host and credentials unchecked, so they are tested here before a check may
    // run without the user asking.
    if (!url || url->host().isEmpty() || !url->userName().isEmpty() || !url->password().isEmpty())
        return false;
    const std::optional<QByteArray> bytes = strictBase64(key.toLatin1());
    // Latin-1 and UTF-8 forms are equal only for plain ASCII text. A 32-byte key is 44 base64
    // characters, the last of them '='.
    return bytes && bytes->size() == 32 && key.toLatin1() == key.toUtf8();
}

namespace {

QJsonObject jsonObject(const QByteArray &bytes, const char *what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("The %1 couldn’t be read.").arg(QLatin1String(what)));
    return document.object();
}

QString requiredString(const QJsonObject &object, const char *key, const char *what)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw DecodingError(QStringLiteral("The %1 couldn’t be read.").arg(QLatin1String(what)));
    return value.toString();
}

bool isHexDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

UpdateManifest readFeed(const QByteArray &body, const QUrl &feed, const QByteArray &publicKey)
{
    const QJsonObject document = jsonObject(body, "update feed");
    const QString payloadText = requiredString(document, "payload", "update feed");
    const QString signatureText = requiredString(document, "signature", "update feed");
    const std::optional<QByteArray> payload = strictBase64(payloadText.toUtf8());
    const std::optional<QByteArray> signature = strictBase64(signatureText.toUtf8());
    if (!payload || !signature)
        throw IntegrationError::setup(signatureFailedText());
    // Tested apart from the signature, since verifyEd25519 would also return false for a key of
    // the wrong length and the user would be told that the signature failed.
    if (publicKey.size() != 32)
        throw IntegrationError::setup(QStringLiteral("The update key of this build isn’t a valid Ed25519 key."));
    if (!verifyEd25519(publicKey, *payload, *signature))
        throw IntegrationError::setup(signatureFailedText());

    // Only the bytes that were verified are read.
    const QJsonObject manifest = jsonObject(*payload, "update manifest");
    UpdateManifest result;
    result.version = requiredString(manifest, "version", "update manifest");
    const QString download = requiredString(manifest, "download", "update manifest");
    result.sha256 = requiredString(manifest, "sha256", "update manifest");
    result.teamID = requiredString(manifest, "teamID", "update manifest");
    result.download = QUrl(download, QUrl::StrictMode);
    // These rules apply even to a correctly signed manifest. The host must equal the feed's own,
    // so a feed cannot send the download to another host. The checksum may be in either letter
    // case, as verifyChecksum lowers it before comparing.
    if (!result.download.isValid() || result.download.scheme() != QLatin1String("https")
        || result.download.host() != feed.host() || !result.download.userInfo().isEmpty()
        || !isHexDigest(result.sha256) || result.version.isEmpty() || result.teamID.isEmpty())
        throw IntegrationError::invalidResponse();
    return result;
}

} // namespace ondrel::update
