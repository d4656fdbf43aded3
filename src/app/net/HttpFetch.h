#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>

#include <optional>

class QNetworkAccessManager;

namespace ondrel {

// A request as the hub sends it. The QNetworkRequest carries the address and the headers; its
// transfer time-out is the request's time-out, the longest silence allowed (none set:
// defaultTimeoutMs). Redirects are never followed unless the request itself says so: a 3xx
// comes back as it is, so no credential travels to another address.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QNetworkRequest request;
    QByteArray body;
    // A reply body longer than this ends the request with IntegrationError::invalidResponse.
    qint64 maxResponseBytes = 4 * 1024 * 1024;
    // The whole request, from sending to the reply's last byte, however steadily the server
    // keeps sending; none set (0 or less): defaultDeadlineMs for this body and cap.
    int deadlineMs = 0;

    static constexpr int defaultTimeoutMs = 30'000;
    // Two minutes, and one more for every 4 MiB the body and the reply may hold: a large
    // transfer on a slow line still ends in time, a reply trickling in forever does not.
    static int defaultDeadlineMs(qint64 bodyBytes, qint64 maxResponseBytes);
};

// The status line and headers of an HTTP reply.
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The value of a header (names compared without case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

struct HttpReply {
    QByteArray body;
    HttpResponse response;
};

// A request that got no HTTP reply: no connection, a time-out, a TLS failure. The sentence
// names no address or header.
class NetworkError final : public Error {
public:
    explicit NetworkError(QNetworkReply::NetworkError code) : m_code(code) {}
    QNetworkReply::NetworkError code() const { return m_code; }
    bool timedOut() const;
    QString description() const override;

private:
    QNetworkReply::NetworkError m_code;
};

namespace http {

// Sends one request on the given manager and gives back the body and the reply's status and
// headers, whatever the status. Throws NetworkError when no whole HTTP reply came (no
// connection, a silence past the time-out, the deadline passed, a reset or a body cut short of
// its length), Cancelled when the token was cancelled (the request is aborted at once),
// IntegrationError::invalidResponse for a body over the cap. Runs on the manager's thread;
// never blocks it.
QCoro::Task<HttpReply> fetchResponse(QNetworkAccessManager &network, HttpRequest request,
                                     CancellationToken token = CancellationToken::none());

// fetchResponse, and the body of a 2xx reply; any other status throws IntegrationError::http.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager &network, HttpRequest request,
                              CancellationToken token = CancellationToken::none());

// How the transfer of a finished reply failed, if it did: the connection's own error (refused,
// reset, timed out, aborted) or, for a reply that states its length, a body of fewer bytes than
// stated (RemoteHostClosedError); `received` counts the body bytes read. An HTTP error status
// is no transfer failure. A chunked reply that stops early is a failure only when the network
// stack reports it; a reader of one checks that its content is complete.
std::optional<QNetworkReply::NetworkError> transferFailure(const QNetworkReply &reply, qint64 received);

// The "Retry-After" header as seconds: the whole text must be a finite, non-negative decimal
// number ("0", "2.5"); leading blanks, units, HTTP dates and anything else give none.
std::optional<double> retryAfter(const HttpResponse &response);
std::optional<double> parseRetryAfter(QByteArrayView text);

} // namespace http

} // namespace ondrel
