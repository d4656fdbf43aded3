/*
 * Sends an HTTP request through Qt and awaits its reply in a coroutine, within a byte cap, a
 * silence limit and an overall deadline. fetchResponse connects handlers that gather the body or,
 * on cancellation, excess size or a passed deadline, set a flag and abort. After the wait it reads
 * those flags first, then the reply's status and transferFailure, to choose between an exception
 * and a result. fetch builds on it and rejects statuses outside 2xx. The handlers share the
 * coroutine's locals without a lock, so everything has to stay on the manager's thread.
 */
#include "HttpFetch.h"
#include "IntegrationError.h"
#include "util/OnceSignal.h"
#include "util/SignalWait.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace ondrel {

// Rounds the byte total up to whole 4 MiB steps. No body and a 4 MiB cap make one step, 120,000 +
// 60,000 = 180,000 ms; a single body byte more starts a second step, 240,000 ms. Negative sizes
// count as 0.
int HttpRequest::defaultDeadlineMs(qint64 bodyBytes, qint64 maxResponseBytes)
{
    constexpr qint64 base = 120'000;
    constexpr qint64 perStep = 60'000;
    constexpr qint64 step = qint64(4) * 1024 * 1024;
    // The cap is cut to 2^40 so that a caller passing a huge "no limit" value can't overflow the
    // sum or the product below. That many bytes already exceed what an int of milliseconds holds,
    // so the final min decides the result.
    const qint64 bytes = std::max<qint64>(0, bodyBytes) + std::max<qint64>(0, std::min(maxResponseBytes, qint64(1) << 40));
    const qint64 ms = base + (bytes + step - 1) / step * perStep;
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty array; hasHeader tells them apart.
QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpResponse::hasHeader(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (QByteArrayView(pair.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Qt's transfer time-out aborts the reply, which then reports OperationCanceledError, so that code
// counts as well. A cancelled token doesn't end up here: fetchResponse throws Cancelled for it
// first.
bool NetworkError::timedOut() const
{
    return m_code == QNetworkReply::TimeoutError || m_code == QNetworkReply::OperationCanceledError;
}

QString NetworkError::description() const
{
    switch (m_code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The server took too long to answer. Try again.");
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The server’s identity couldn’t be verified, so nothing was sent.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("The server couldn’t be reached. Check your connection and try again.");
    default:
        break;
    }
    return QStringLiteral("The connection to the server failed. Try again.");
}

namespace http {

std::optional<QNetworkReply::NetworkError> transferFailure(const QNetworkReply &reply, qint64 received)
{
    // Errors from ContentAccessDenied on stand for an HTTP status, but for the two that say
    // the reply broke the protocol.
    const QNetworkReply::NetworkError code = reply.error();
    if (code != QNetworkReply::NoError
        && (code < QNetworkReply::ContentAccessDenied || code == QNetworkReply::ProtocolUnknownError
            || code == QNetworkReply::ProtocolFailure))
        return code;
    // A reply to HEAD, a 1xx, 204 or 304 has no body whatever length it states. A body the
    // network stack decompressed loses its stated length.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With no status attribute, toInt() gives 0, which also lands here and skips the length check.
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status < 200 || status == 204 || status == 304)
        return std::nullopt;
    bool stated = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&stated);
    // With 1000 bytes stated, 600 received is a failure; 1000 or more passes. Without a readable
    // length there is nothing to compare.
    if (stated && received < length)
        return QNetworkReply::RemoteHostClosedError;
    return std::nullopt;
}

namespace {

// Aborts and lets go of the reply when the request ends, unless the network manager (whose child
// it is) already deleted it.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply *reply) : m_reply(reply) {}
    OwnedReply(const OwnedReply &) = delete;
    OwnedReply &operator=(const OwnedReply &) = delete;
    // Disconnects first because abort() emits finished, which must not reach handlers while the
    // request is being torn down. deleteLater() allows for a destructor running inside one of the
    // reply's own signals.
    ~OwnedReply()
    {
        if (m_reply) {
            m_reply->disconnect();
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    QNetworkReply *get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace

QCoro::Task<HttpReply> fetchResponse(QNetworkAccessManager &network, HttpRequest request, CancellationToken token)
{
    // A token cancelled beforehand ends the call before anything is sent.
    token.throwIfCancelled();
    QNetworkRequest &r = request.request;
    if (r.transferTimeout() <= 0)
        r.setTransferTimeout(HttpRequest::defaultTimeoutMs);
    // A policy set by the caller stays. Left unset, Qt 6 would follow redirects by itself.
    if (!r.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Nothing is cached or stored: replies may carry tokens.
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);

    const OwnedReply reply(request.body.isEmpty() && request.method == "GET"
                               ? network.get(r)
                               : network.sendCustomRequest(r, request.method, request.body));
    // Has to be worked out before the body is emptied below, since its size counts towards the
    // default.
    const int deadlineMs = request.deadlineMs > 0
        ? request.deadlineMs
        : HttpRequest::defaultDeadlineMs(request.body.size(), request.maxResponseBytes);
    // The request holds its own copy of the body now.
    request.body = QByteArray();

    QByteArray body;
    bool overCap = false;
    bool cancelled = false;
    bool pastDeadline = false;
    // Valid only while the reply lives. After the wait, reply.get() is tested before this pointer
    // is used again.
    QNetworkReply *raw = reply.get();
    // Every handler below lives with this object, which goes before the reply and the locals
    // the handlers write to.
    const auto handlers = std::make_unique<QObject>();
    // A negative cap acts as 0, so any body byte is too many.
    const qint64 cap = std::max<qint64>(0, request.maxResponseBytes);
    // The flag is set before abort(), which emits finished before it returns: whoever resumes on
    // that signal must already see the reason.
    auto stopOverCap = [raw, &overCap] {
        overCap = true;
        raw->abort();
    };
    // Refuses a reply by its stated length before its body is read. A length equal to the cap is
    // allowed.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, handlers.get(), [raw, cap, stopOverCap] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            stopOverCap();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, handlers.get(), [raw, cap, &body, stopOverCap] {
        const qint64 available = raw->bytesAvailable();
        // Tested before reading, so the body never grows past the cap: with a cap of 10, 8 bytes
        // held and 3 waiting, 11 > 10 stops the request and the 3 are not appended.
        if (body.size() + available > cap) {
            stopOverCap();
            return;
        }
        body.append(raw->read(available));
    });
    // Queued: by the time it runs, the manager may have deleted the reply.
    QObject::connect(token.signal(), &CancellationSignal::cancelled, handlers.get(),
                     [guard = QPointer<QNetworkReply>(raw), &cancelled] {
                         cancelled = true;
                         if (guard)
                             guard->abort();
                     }, Qt::QueuedConnection);
    // The deadline counts whatever arrives; the transfer time-out only silence.
    auto *deadline = new QTimer(handlers.get());
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, handlers.get(), [guard = QPointer<QNetworkReply>(raw), &pastDeadline] {
        pastDeadline = true;
        if (guard)
            guard->abort();
    });
    deadline->start(deadlineMs);
    // Catches a cancellation that came after the check at the top but before the signal was
    // connected, which the handler would never hear of.
    if (token.isCancelled()) {
        cancelled = true;
        raw->abort();
    }
    // A reply that is already finished, for instance by the abort just above, won't emit finished
    // again; waiting for it would never end.
    if (!raw->isFinished()) {
        // The network manager deletes its replies when it goes: that ends the wait as well.
        OnceSignal ended;
        QObject::connect(raw, &QNetworkReply::finished, &ended, &OnceSignal::fire);
        QObject::connect(raw, &QObject::destroyed, &ended, &OnceSignal::fire);
        SignalWait fired(&ended, &OnceSignal::fired);
        co_await fired;
    }

    // Cancellation comes first, since the abort it causes would otherwise look like a network
    // error. The token is asked too, because the queued handler may not have run yet.
    if (cancelled || token.isCancelled())
        throw Cancelled();
    if (!reply.get())
        throw NetworkError(QNetworkReply::OperationCanceledError);
    // Both flags are read ahead of the reply's own error: after abort() that is only
    // OperationCanceledError and no longer tells the cap from the deadline.
    if (overCap)
        throw IntegrationError::invalidResponse();
    if (pastDeadline)
        throw NetworkError(QNetworkReply::TimeoutError);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there was no HTTP answer. The reply's error says why; if it reports none,
    // the answer is treated as malformed.
    if (!status.isValid() || status.toInt() <= 0) {
        if (raw->error() == QNetworkReply::NoError)
            throw IntegrationError::invalidResponse();
        throw NetworkError(raw->error());
    }
    // Bytes that arrived without a readyRead being handled are still buffered here, so the cap is
    // checked once more before they are taken.
    const qint64 rest = raw->bytesAvailable();
    if (body.size() + rest > cap)
        throw IntegrationError::invalidResponse();
    body.append(raw->readAll());
    // A reply that stops short (closed, reset, silent past the time-out) is no reply.
    if (const std::optional<QNetworkReply::NetworkError> failure = transferFailure(*raw, body.size()))
        throw NetworkError(*failure);
    HttpReply result;
    result.body = std::move(body);
    result.response.status = status.toInt();
    result.response.headers = raw->rawHeaderPairs();
    co_return result;
}

// A reply cut short throws NetworkError from fetchResponse before its status is looked at, so a
// truncated 500 is not reported as an HTTP error. Redirects left unfollowed, such as a 302, do
// throw IntegrationError::http.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager &network, HttpRequest request, CancellationToken token)
{
    HttpReply reply = co_await fetchResponse(network, std::move(request), std::move(token));
    if (reply.response.status < 200 || reply.response.status > 299)
        throw IntegrationError::http(reply.response.status);
    co_return std::move(reply.body);
}

std::optional<double> parseRetryAfter(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const unsigned char first = static_cast<unsigned char>(*begin);
    // Signs are refused up front because the range test below would let "-0" through: negative
    // zero is not less than 0.
    if (first == 0 || first == ' ' || (first >= '\t' && first <= '\r') || first == '+' || first == '-')
        return std::nullopt;
    double seconds = 0;
    const auto [next, error] = std::from_chars(begin, end, seconds, std::chars_format::general);
    // "12s" fails because parsing stops before the end, "inf" and "nan" because they aren't
    // finite, and "1e999" because it is out of range. "1e3" is accepted as 1000.
    if (error != std::errc() || next != end || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<double> retryAfter(const HttpResponse &response)
{
    if (!response.hasHeader("Retry-After"))
        return std::nullopt;
    return parseRetryAfter(response.header("Retry-After"));
}

} // namespace http

} // namespace ondrel
