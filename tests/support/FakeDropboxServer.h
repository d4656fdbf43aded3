#pragma once

#include "LoopbackHttpServer.h"
#include "connections/DropboxEndpoints.h"
#include "connections/DropboxRequests.h"

#include <QHash>
#include <QUrlQuery>

#include <cctype>

#include <deque>

namespace ondrel {

// The one way to point the Dropbox calls at another address, and it exists only here, in the
// test support: every host becomes 127.0.0.1 on the given port, over plain http.
struct DropboxTestEndpoints {
    static DropboxEndpoints loopback(quint16 port)
    {
        DropboxEndpoints endpoints;
        endpoints.m_scheme = QStringLiteral("http");
        endpoints.m_webHost = endpoints.m_apiHost = endpoints.m_contentHost = QStringLiteral("127.0.0.1");
        endpoints.m_port = port;
        return endpoints;
    }
};

namespace test {

// A fake Dropbox on 127.0.0.1: the token endpoint checks the S256 challenge of the sign-in
// and decodes the form strictly (only unreserved characters and %XX escapes; a "+" is refused
// rather than read as a space); upload and sharing replies come from a script the test fills,
// or, when the script is empty, the answers Dropbox gives for a good call.
class FakeDropboxServer {
public:
    FakeDropboxServer()
    {
        server.setHandler([this](const LoopbackHttpServer::Request &request) { return handle(request); });
    }

    DropboxEndpoints endpoints() const { return DropboxTestEndpoints::loopback(server.port()); }

    // Strict form decoding; none for a malformed body.
    static std::optional<QHash<QString, QString>> decodeForm(const QByteArray &body)
    {
        QHash<QString, QString> fields;
        if (body.isEmpty())
            return fields;
        for (const QByteArray &pair : body.split('&')) {
            const QList<QByteArray> parts = pair.split('=');
            if (parts.size() != 2)
                return std::nullopt;
            std::optional<QString> decoded[2];
            for (int i = 0; i < 2; ++i) {
                const QByteArray &part = parts[i];
                for (qsizetype k = 0; k < part.size(); ++k) {
                    const char c = part[k];
                    const bool unreserved = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
                    if (c == '%') {
                        if (k + 2 >= part.size() || !std::isxdigit(static_cast<unsigned char>(part[k + 1]))
                            || !std::isxdigit(static_cast<unsigned char>(part[k + 2])))
                            return std::nullopt;
                        k += 2;
                    } else if (!unreserved) {
                        return std::nullopt;
                    }
                }
                decoded[i] = QString::fromUtf8(QByteArray::fromPercentEncoding(part));
            }
            fields.insert(*decoded[0], *decoded[1]);
        }
        return fields;
    }

    // Reads the challenge from the sign-in page address the hub opened.
    void signInOpened(const QUrl &page)
    {
        const QUrlQuery query(page);
        challenge = query.queryItemValue(QStringLiteral("code_challenge"));
        challengeMethod = query.queryItemValue(QStringLiteral("code_challenge_method"));
        clientId = query.queryItemValue(QStringLiteral("client_id"));
    }

    LoopbackHttpServer server;
    // The sign-in's challenge (from the page), and what the token endpoint answers.
    QString challenge;
    QString challengeMethod;
    QString clientId;
    QString expectedCode = QStringLiteral("Pasted_Code-0123456789");
    QString accessToken = QStringLiteral("sl.A+cc=ess&tok/en");
    QString refreshToken = QStringLiteral("R+efr=esh&tok/en");
    double expiresIn = 14'400;
    // Answers for the calls after the token endpoint, and for refreshes, in order; a status of
    // 0 stands for the good answer; empty: good answers.
    std::deque<LoopbackHttpServer::Response> script;
    std::deque<LoopbackHttpServer::Response> refreshScript;
    // Holds the next token or upload request until the test answers it (server.reply()).
    bool holdTokens = false;
    bool holdUploads = false;
    // Every token the revocation endpoint was given, and the form errors the endpoint saw.
    QStringList revoked;
    QStringList formErrors;
    // Tokens refreshed so far; each refresh gives a new access token.
    int refreshes = 0;

private:
    std::optional<LoopbackHttpServer::Response> handle(const LoopbackHttpServer::Request &request)
    {
        const QByteArray path = request.path();
        if (path == "/oauth2/token")
            return token(request);
        if (path == "/2/auth/token/revoke") {
            revoked.append(QString::fromUtf8(request.header("Authorization").mid(7)));
            return LoopbackHttpServer::json(200, "null");
        }
        if (path == "/2/files/upload" && holdUploads)
            return std::nullopt;
        if (!script.empty()) {
            const LoopbackHttpServer::Response next = script.front();
            script.pop_front();
            if (next.status != 0)
                return next;
        }
        if (path == "/2/files/upload") {
            const QByteArray argument = request.header("Dropbox-API-Arg");
            const qsizetype start = argument.indexOf("\"path\":\"") + 8;
            QByteArray target = argument.mid(start, argument.indexOf('"', start) - start).replace("\\/", "/");
            return LoopbackHttpServer::json(200, "{\"path_lower\":\"" + target.toLower() + "\",\"size\":"
                                                     + QByteArray::number(request.body.size()) + "}");
        }
        if (path == "/2/sharing/create_shared_link_with_settings")
            return LoopbackHttpServer::json(200, R"({".tag":"file","url":"https://www.dropbox.com/s/abc/shared?dl=0"})");
        return LoopbackHttpServer::Response{404, {}, {}};
    }

    std::optional<LoopbackHttpServer::Response> token(const LoopbackHttpServer::Request &request)
    {
        const std::optional<QHash<QString, QString>> form = decodeForm(request.body);
        if (!form || request.header("Content-Type") != "application/x-www-form-urlencoded") {
            formErrors.append(QStringLiteral("malformed form"));
            return LoopbackHttpServer::json(400, R"({"error":"invalid_request"})");
        }
        if (holdTokens)
            return std::nullopt;
        if (!refreshScript.empty() && form->value(QStringLiteral("grant_type")) == QLatin1String("refresh_token")) {
            const LoopbackHttpServer::Response next = refreshScript.front();
            refreshScript.pop_front();
            if (next.status != 0)
                return next;
        }
        const QString grant = form->value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("authorization_code")) {
            const QString verifier = form->value(QStringLiteral("code_verifier"));
            if (challengeMethod != QLatin1String("S256") || SignInChallenge::challengeFor(verifier) != challenge
                || form->value(QStringLiteral("code")) != expectedCode
                || form->value(QStringLiteral("client_id")) != clientId) {
                formErrors.append(QStringLiteral("wrong code, verifier or client"));
                return LoopbackHttpServer::json(400, R"({"error":"invalid_grant"})");
            }
            return tokens(true);
        }
        if (grant == QLatin1String("refresh_token")) {
            if (form->value(QStringLiteral("refresh_token")) != refreshToken) {
                formErrors.append(QStringLiteral("wrong refresh token"));
                return LoopbackHttpServer::json(400, R"({"error":"invalid_grant"})");
            }
            ++refreshes;
            accessToken = QStringLiteral("sl.Refreshed+%1=&").arg(refreshes);
            return tokens(false);
        }
        formErrors.append(QStringLiteral("unknown grant"));
        return LoopbackHttpServer::json(400, R"({"error":"unsupported_grant_type"})");
    }

public:
    // The token endpoint's good answer.
    LoopbackHttpServer::Response tokens(bool withRefresh) const
    {
        QByteArray body = "{\"access_token\":\"" + accessToken.toUtf8() + "\",\"token_type\":\"bearer\",\"expires_in\":"
            + QByteArray::number(expiresIn);
        if (withRefresh)
            body += ",\"refresh_token\":\"" + refreshToken.toUtf8() + "\"";
        body += "}";
        return LoopbackHttpServer::json(200, body);
    }
};

} // namespace test

} // namespace ondrel
