#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace ondrel {

// The writing tools' model: a model server on this computer that speaks the Ollama HTTP API
// at a loopback address (the build's, 127.0.0.1:11434 unless configured otherwise). Only
// literal loopback addresses are contacted; any other address leaves writing unavailable.
//
// Availability: GET /api/tags answers and lists a model; the first model in name order is
// used. A request: POST /api/chat, streamed, with the fixed instructions as the system
// message and the prompt as the user message; the answer is the streamed message contents up
// to "done". No proxy, no cookies, no cache; a redirect is a failure. Neither the text, the
// prompt nor the answer is ever logged.
class LocalModelBackend final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // The check of the server's models: it ends within this time.
        int checkMs = 2'000;
        // Until the request has been sent.
        int connectMs = 2'000;
        // A whole generation.
        int generationMs = 120'000;
        // The streamed reply, in bytes: past it the request fails.
        qint64 maxReplyBytes = 4 * 1024 * 1024;
    };

    enum class State { available, noServer, noModel, unavailable };
    struct Availability {
        State state = State::unavailable;
        // The model requests use (when available).
        QString model;
    };

    // The server address of this build; invalid when the build names no loopback address.
    static QUrl configuredServer();
    // True for http on a literal loopback address (127.0.0.0/8, ::1) with no user, path or query.
    static bool isLoopbackServer(const QUrl &server);
    // The line the hub shows for a state.
    static QString stateText(State state);

    explicit LocalModelBackend(QUrl server, QObject *parent = nullptr);
    LocalModelBackend(QUrl server, Limits limits, QObject *parent = nullptr);
    ~LocalModelBackend() override;

    const QUrl &server() const { return m_server; }

    // Asks the server for its models. Throws Cancelled only; every other outcome is a state.
    QCoro::Task<Availability> check(CancellationToken token = CancellationToken::none());
    // Generates the answer for a writing-action title; the model of the last successful check
    // is used (checked first when there is none). Throws Cancelled (the request is aborted at
    // once), WritingSafetyFailure responseTooLong when the answer passes 15,000 characters (the
    // stream is cut there), or another Error for every failure.
    QCoro::Task<QString> generate(QString text, QString mode, CancellationToken token = CancellationToken::none());

private:
    QUrl endpoint(const QString &path) const;

    QUrl m_server;
    Limits m_limits;
    // Shared with every request still running, so that a request that outlives the backend
    // still ends (the backend aborts them as it goes) and nothing of it is left behind.
    std::shared_ptr<QNetworkAccessManager> m_network;
    QString m_model;
};

// A streamed reply that did not end in an answer; the hub shows its own sentence instead.
class LocalModelError final : public Error {
public:
    enum class Reason { refused, timedOut, httpStatus, malformed, tooLarge, incomplete, serverError };
    explicit LocalModelError(Reason reason) : m_reason(reason) {}
    Reason reason() const { return m_reason; }
    QString description() const override;

private:
    Reason m_reason;
};

} // namespace ondrel
