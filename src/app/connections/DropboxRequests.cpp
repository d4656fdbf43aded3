/*
 * Builds the URLs and HttpRequest values for Dropbox sign-in, token, revocation, upload and
 * sharing calls, without sending anything. SignInChallenge makes a verifier and its hash:
 * authorizePage puts the hash in the browser URL, and the verifier goes out later in a form given
 * to token. The request builders start from baseRequest, which sets the time-out and redirect
 * policy, then add headers, body and a reply cap. The code keeps no state between calls.
 */
#include "DropboxRequests.h"

#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ondrel {

// A port of -1 is QUrl's value for "no port", so the URL then uses the scheme's default. The path
// needs its leading slash, because QUrl treats a URL with a host and a relative path as invalid.
QUrl DropboxEndpoints::make(const QString &host, const QString &path) const
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(host);
    if (m_port != -1)
        url.setPort(m_port);
    url.setPath(path);
    return url;
}

namespace {

// Base64url output is ASCII, so the Latin-1 conversion loses nothing. Dropping the "=" padding
// leaves characters that need no escaping in a query or a form.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Qt's transfer time-out counts time without progress, not total duration, so a slow but moving
// upload can run longer than timeoutMs. With the manual policy a 3xx reply comes back as it is,
// and the bearer header is not sent on to another host.
QNetworkRequest baseRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QByteArray bearer(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

// Replies to these calls are small; an upload reply is a metadata object.
constexpr qint64 replyCap = 1024 * 1024;

} // namespace

// 48 bytes are 16 groups of three, giving 16 × 4 = 64 characters with no remainder. The challenge
// is computed from that text, not from the raw bytes, because the server hashes the verifier text
// it receives.
SignInChallenge SignInChallenge::fromBytes(const QByteArray &random48)
{
    SignInChallenge pair;
    pair.verifier = base64Url(random48);
    pair.challenge = challengeFor(pair.verifier);
    return pair;
}

std::optional<SignInChallenge> SignInChallenge::create()
{
    QByteArray bytes(48, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        return std::nullopt;
    SignInChallenge pair = fromBytes(bytes);
    // Overwrites the raw random bytes before the buffer is released; pair still carries the same
    // secret as text.
    bytes.fill('\0');
    return pair;
}

// The 32-byte digest encodes as ten groups of three plus two bytes, 40 + 3 = 43 characters. A
// failed digest gives an empty string.
QString SignInChallenge::challengeFor(const QString &verifier)
{
    const QByteArray text = verifier.toLatin1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.constData(), size_t(text.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return base64Url(QByteArray(reinterpret_cast<const char *>(digest), int(length)));
}

namespace dropboxrequests {

// Fields keep their order. The pair ("code", "a+b") becomes code=a%2Bb, and an empty list gives an
// empty body. Testing the body for emptiness is enough to place "&", since each pair adds at least
// its "=".
QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        // toPercentEncoding escapes everything but the unreserved characters, "+" and "&"
        // and "=" among them.
        body.append(name.toUtf8().toPercentEncoding());
        body.append('=');
        body.append(value.toUtf8().toPercentEncoding());
    }
    return body;
}

QUrl authorizePage(const DropboxEndpoints &endpoints, const QString &appKey, const QString &challenge)
{
    QUrl url = endpoints.web(QStringLiteral("/oauth2/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), appKey);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Asks for a refresh token, without which finishDropbox rejects the reply.
    query.addQueryItem(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    // The upload needs the first scope, creating a link the second and listing existing links the
    // third.
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("files.content.write sharing.write sharing.read"));
    url.setQuery(query);
    return url;
}

// Carries no Authorization header: the form itself holds the client id and either the code with
// its verifier or the refresh token.
HttpRequest token(const DropboxEndpoints &endpoints, const QList<QPair<QString, QString>> &form)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.request = baseRequest(endpoints.api(QStringLiteral("/oauth2/token")), 30'000);
    request.request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = formBody(form);
    request.maxResponseBytes = replyCap;
    return request;
}

// The token to revoke is the one in the Authorization header, so the request has no body.
HttpRequest revoke(const DropboxEndpoints &endpoints, const QString &accessToken)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.request = baseRequest(endpoints.api(QStringLiteral("/2/auth/token/revoke")), 15'000);
    request.request.setRawHeader("Authorization", bearer(accessToken));
    request.maxResponseBytes = 64 * 1024;
    return request;
}

HttpRequest upload(const DropboxEndpoints &endpoints, const QString &accessToken, const QByteArray &argument,
                   const QByteArray &file)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.request = baseRequest(endpoints.content(QStringLiteral("/2/files/upload")), 300'000);
    request.request.setRawHeader("Authorization", bearer(accessToken));
    request.request.setRawHeader("Content-Type", "application/octet-stream");
    // The argument travels as a header because the body is the file itself, so it must be ASCII
    // without line breaks, as headerJSON produces.
    request.request.setRawHeader("Dropbox-API-Arg", argument);
    request.body = file;
    request.maxResponseBytes = replyCap;
    return request;
}

// The call name has no leading slash: "sharing/list_shared_links" becomes
// "/2/sharing/list_shared_links".
HttpRequest sharing(const DropboxEndpoints &endpoints, const QString &call, const QString &accessToken,
                    const QByteArray &jsonBody)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.request = baseRequest(endpoints.api(QStringLiteral("/2/") + call), 30'000);
    request.request.setRawHeader("Authorization", bearer(accessToken));
    request.request.setRawHeader("Content-Type", "application/json");
    request.body = jsonBody;
    request.maxResponseBytes = replyCap;
    return request;
}

} // namespace dropboxrequests

} // namespace ondrel
