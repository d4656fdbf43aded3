#pragma once

#include "DropboxEndpoints.h"
#include "net/HttpFetch.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace ondrel {

// The PKCE pair of one sign-in (S256).
struct SignInChallenge {
    QString verifier;   // 64 characters of base64url, from 48 random bytes
    QString challenge;  // 43 characters: base64url of the verifier's SHA-256, unpadded

    // From 48 bytes of the system's secure random source; none when it fails.
    static std::optional<SignInChallenge> create();
    static SignInChallenge fromBytes(const QByteArray &random48);
    static QString challengeFor(const QString &verifier);
};

// The requests of the Dropbox connection. Every one has its time-out and body cap, and none
// follows a redirect.
namespace dropboxrequests {

// A form body: names and values percent-encoded so that the server reads back the exact
// values — every character a URL query leaves unescaped is kept only when it is unreserved
// (A–Z a–z 0–9 - . _ ~); "&", "=", "+" and everything else are escaped.
QByteArray formBody(const QList<QPair<QString, QString>> &fields);

QUrl authorizePage(const DropboxEndpoints &endpoints, const QString &appKey, const QString &challenge);
HttpRequest token(const DropboxEndpoints &endpoints, const QList<QPair<QString, QString>> &form);
HttpRequest revoke(const DropboxEndpoints &endpoints, const QString &accessToken);
HttpRequest upload(const DropboxEndpoints &endpoints, const QString &accessToken, const QByteArray &argument,
                   const QByteArray &file);
// A sharing call ("sharing/…") with a JSON body.
HttpRequest sharing(const DropboxEndpoints &endpoints, const QString &call, const QString &accessToken,
                    const QByteArray &jsonBody);

} // namespace dropboxrequests

} // namespace ondrel
