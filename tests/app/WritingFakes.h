#pragma once

#include "AwaitTask.h"
#include "net/IntegrationError.h"
#include "connections/Integrations.h"
#include "connections/WritingAction.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/OnceSignal.h"
#include "util/SignalWait.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <variant>

namespace ondrel::test {

// An error of a model backend that is neither a cancellation nor a writing limit.
class BackendBroke final : public Error {
public:
    QString description() const override { return QStringLiteral("backend internals: connection reset"); }
};

// Lets go of an object from the event loop, after the event being delivered to it.
struct Later {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// A writing backend whose calls wait until the test releases them, one at a time, with an
// answer or an error. Each call is recorded with its text, mode and token.
class GatedBackend final : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString text;
        QString mode;
        CancellationToken token;
    };
    using Outcome = std::variant<QString, std::exception_ptr>;

    QList<Call> calls;
    // Whether a call ends with Cancelled as soon as its token is cancelled (a well-behaved
    // backend), or only when released.
    bool honoursCancel = true;

    Integrations::WritingGeneration generation()
    {
        return [this](QString text, QString mode, CancellationToken token) { return run(text, mode, token); };
    }
    // Ends the call with this index.
    void release(int index, Outcome outcome)
    {
        m_outcomes[index] = std::move(outcome);
        emit released(index);
    }

signals:
    void released(int index);

private:
    QCoro::Task<QString> run(QString text, QString mode, CancellationToken token)
    {
        const int index = int(calls.size());
        calls.append({text, mode, token});
        for (;;) {
            if (honoursCancel && token.isCancelled())
                throw Cancelled();
            if (m_outcomes.contains(index))
                break;
            // A release of any call, or the token, wakes the loop. The waker fires once: a
            // resumption is queued per firing, and a second one would reach a finished wait.
            std::unique_ptr<OnceSignal, Later> waker(new OnceSignal);
            QObject::connect(this, &GatedBackend::released, waker.get(), &OnceSignal::fire);
            if (honoursCancel)
                QObject::connect(token.signal(), &CancellationSignal::cancelled, waker.get(), &OnceSignal::fire);
            SignalWait woken(waker.get(), &OnceSignal::fired);
            co_await woken;
        }
        const Outcome outcome = m_outcomes.take(index);
        if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        co_return std::get<QString>(outcome);
    }

    QHash<int, Outcome> m_outcomes;
};

// A loopback address where nothing listens.
inline QUrl deadLoopbackServer()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// What one write ended with.
struct WriteOutcome {
    std::optional<QString> answer;
    QString error;
    bool cancelled = false;
    bool inputTooLong = false;
};

inline QCoro::Task<WriteOutcome> outcomeOf(QCoro::Task<QString> writing)
{
    WriteOutcome outcome;
    try {
        outcome.answer = co_await std::move(writing);
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const WritingSafetyFailure &failure) {
        outcome.inputTooLong = failure.kind() == WritingSafetyFailure::Kind::inputTooLong;
        outcome.error = failure.description();
    } catch (const IntegrationError &error) {
        outcome.error = error.description();
    }
    co_return outcome;
}

} // namespace ondrel::test
