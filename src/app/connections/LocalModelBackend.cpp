/*
 * Talks to a model server on the loopback address to offer text rewriting. The constructor admits
 * a loopback server or none; check() then lists the models and keeps one name, which generate()
 * uses, running check() itself when no name is held. generate() posts one chat request and reads
 * the answer as a stream of JSON lines, collecting text until a line says it is done. Timers,
 * cancellation and limits all end a request through one stop reason, which is turned into an
 * exception after the reply finishes. Tasks hold their own share of the network manager, since the
 * backend may go while they wait.
 */
#include "LocalModelBackend.h"

#include "BuildInfo.h"
#include "net/HttpFetch.h"
#include "net/IntegrationError.h"
#include "WritingAction.h"
#include "json/JsonWriter.h"
#include "util/SignalWait.h"
#include "util/Text.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace ondrel {

namespace {

// Aborts and lets go of a reply unless its manager took it away first.
struct HeldReply {
    QPointer<QNetworkReply> reply;
    ~HeldReply()
    {
        if (reply) {
            // abort() emits finished at once, so the connections go first; otherwise a receiver
            // could be called while the owning task is unwinding.
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
};

// Keeps the posted text to one exchange: a redirect is handed back as a plain status instead of
// being followed, and neither the cache nor the cookie jar is read or written.
void prepare(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
}

// The names of the listed models, or none when the reply is not a model list.
std::optional<QStringList> modelNames(const QByteArray &body)
{
    // None and an empty list mean different things to check(): none leaves the state unavailable,
    // an empty list becomes noModel. Entries without a usable name are skipped, so models named
    // "b", "" and one with no name give just "b".
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue &model : models.toArray()) {
        const QString name = model.toObject().value(QLatin1String("name")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// What one line of the stream says.
struct StreamLine {
    QString content;
    bool done = false;
};

StreamLine readLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw LocalModelError(LocalModelError::Reason::malformed);
    const QJsonObject object = document.object();
    // The key alone decides, whatever its value, and it is tested before the content so that an
    // error line adds no text to the answer.
    if (object.contains(QLatin1String("error")))
        throw LocalModelError(LocalModelError::Reason::serverError);
    StreamLine read;
    // Missing levels read as an empty string, so a closing line that carries only the done flag is
    // valid and adds nothing.
    read.content = object.value(QLatin1String("message")).toObject().value(QLatin1String("content")).toString();
    read.done = object.value(QLatin1String("done")).toBool(false);
    return read;
}

QByteArray chatBody(const QString &model, const QString &prompt)
{
    json::JsonWriter body;
    body.beginObject();
    body.key("model");
    body.value(model);
    // Streaming makes the server answer with one JSON object per line, the form readLine() and the
    // splitting in generate() depend on.
    body.key("stream");
    body.value(true);
    body.key("messages");
    body.beginArray();
    body.beginObject();
    body.key("role");
    body.value("system");
    body.key("content");
    body.value(writing::systemInstructions());
    body.endObject();
    body.beginObject();
    body.key("role");
    body.value("user");
    body.key("content");
    body.value(prompt);
    body.endObject();
    body.endArray();
    body.endObject();
    return body.take();
}

} // namespace

// Gives the same sentence for every reason; the reason itself does not reach the text.
QString LocalModelError::description() const
{
    return writing::requestFailedText();
}

QUrl LocalModelBackend::configuredServer()
{
    const QUrl server(QString::fromUtf8(buildinfo::localModelServer));
    return isLoopbackServer(server) ? server : QUrl();
}

// The path must be empty or "/" because endpoint() replaces it, so a base path would be lost
// without notice. The host name "localhost" is refused too, as it is no literal address.
bool LocalModelBackend::isLoopbackServer(const QUrl &server)
{
    if (!server.isValid() || server.scheme() != QLatin1String("http") || !server.userInfo().isEmpty()
        || server.hasQuery() || server.hasFragment() || (!server.path().isEmpty() && server.path() != QLatin1String("/")))
        return false;
    // A literal address only: a name could be made to resolve anywhere.
    QHostAddress address;
    if (!address.setAddress(server.host()))
        return false;
    return address.isLoopback();
}

QString LocalModelBackend::stateText(State state)
{
    switch (state) {
    case State::available:
        return QStringLiteral("Available on this computer");
    case State::noServer:
        return QStringLiteral("Writing tools need a local model server on this computer.");
    case State::noModel:
        return QStringLiteral("The local model server has no model yet. Add one, then check again.");
    case State::unavailable:
        // Shares the final return, which also answers for a value outside the enumeration. Without
        // a default label the compiler can warn when a new state has no case.
        break;
    }
    return QStringLiteral("The on-device model is currently unavailable. Check your local model server and try again.");
}

LocalModelBackend::LocalModelBackend(QUrl server, QObject *parent) : LocalModelBackend(std::move(server), Limits(), parent)
{
}

// The manager is shared with running tasks, and the last share may be dropped while one of its
// replies is still emitting a signal, so its deletion is left to the event loop.
LocalModelBackend::LocalModelBackend(QUrl server, Limits limits, QObject *parent)
    : QObject(parent),
      m_server(std::move(server)),
      m_limits(limits),
      m_network(new QNetworkAccessManager, [](QNetworkAccessManager *network) { network->deleteLater(); })
{
    // The server is on this computer: no proxy ever sees the text.
    m_network->setProxy(QNetworkProxy::NoProxy);
    // With the address emptied, check() answers unavailable before it sends anything.
    if (!isLoopbackServer(m_server))
        m_server = QUrl();
}

LocalModelBackend::~LocalModelBackend()
{
    // Every request still running ends now; its task finishes from the event loop.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
}

QUrl LocalModelBackend::endpoint(const QString &path) const
{
    QUrl url = m_server;
    url.setPath(path);
    return url;
}

QCoro::Task<LocalModelBackend::Availability> LocalModelBackend::check(CancellationToken token)
{
    token.throwIfCancelled();
    // Returns without touching m_model, unlike the end of this method.
    if (m_server.isEmpty())
        co_return Availability{State::unavailable, {}};
    const QPointer<LocalModelBackend> self(this);
    HttpRequest request;
    request.request = QNetworkRequest(endpoint(QStringLiteral("/api/tags")));
    request.request.setTransferTimeout(m_limits.checkMs);
    request.deadlineMs = m_limits.checkMs;
    request.maxResponseBytes = 1024 * 1024;
    // This share keeps the manager alive across the wait even when the backend is destroyed
    // meanwhile.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // This default stands for a status other than 200 and for a body that is not a model list.
    Availability found{State::unavailable, {}};
    try {
        const HttpReply reply = co_await http::fetchResponse(*network, std::move(request), token);
        if (reply.response.status == 200) {
            if (const std::optional<QStringList> names = modelNames(reply.body)) {
                if (names->isEmpty()) {
                    found.state = State::noModel;
                } else {
                    found.state = State::available;
                    // The smallest name is taken so the choice does not depend on the server's
                    // order. The comparison is by code unit: of "beta", "alpha" and "Zeta" it
                    // picks "Zeta", since capitals sort first.
                    found.model = *std::min_element(names->begin(), names->end());
                }
            }
        }
    } catch (const NetworkError &) {
        // Refused, or silent past the time-out.
        found.state = State::noServer;
    } catch (const Error &) {
        found.state = State::unavailable;
    }
    // Checked again after the wait, so a cancelled check throws instead of reporting a state and
    // leaves m_model as it was.
    token.throwIfCancelled();
    // The name is empty for every state but available, so a failed check also forgets the earlier
    // model and the next generate() checks again.
    if (self)
        self->m_model = found.model;
    co_return found;
}

QCoro::Task<QString> LocalModelBackend::generate(QString text, QString mode, CancellationToken token)
{
    token.throwIfCancelled();
    const std::optional<WritingAction> action = writing::fromTitle(mode);
    if (!action)
        throw IntegrationError::setup(QStringLiteral("Choose a supported writing action."));
    const QPointer<LocalModelBackend> self(this);
    if (m_model.isEmpty()) {
        const Availability availability = co_await check(token);
        if (availability.state != State::available)
            throw IntegrationError::setup(stateText(availability.state));
        // The lines below read members, which is only allowed while the backend still exists.
        if (!self)
            throw Cancelled();
    }
    const Limits limits = m_limits;
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    QNetworkRequest request(endpoint(QStringLiteral("/api/chat")));
    prepare(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const HeldReply reply{network->post(request, chatBody(m_model, writing::prompt(*action, text)))};
    QNetworkReply *raw = reply.reply;

    enum class Stop { none, cancelled, timedOut, tooLarge, tooLong, failed };
    Stop stop = Stop::none;
    // Set only when a line could not be accepted; left empty, Stop::failed means a bad HTTP
    // status.
    std::optional<LocalModelError> lineError;
    QByteArray pending;
    qint64 received = 0;
    QString answer;
    bool done = false;
    // Every handler lives with this object, which goes before the reply and the locals.
    const auto handlers = std::make_unique<QObject>();
    // The abort runs from the event loop: it finishes the reply, which resumes this task, and
    // that must not happen inside a handler of the reply.
    // The reply is watched: its manager may take it away with the backend, and a timer of this
    // task may still fire after that.
    const QPointer<QNetworkReply> watched(raw);
    // The first reason wins and later calls do nothing, so a time-out that follows a size stop
    // does not replace it. Cancellation is the exception: the token is looked at again after the
    // wait.
    auto halt = [watched, &stop](Stop why) {
        if (stop != Stop::none || !watched)
            return;
        stop = why;
        QTimer::singleShot(0, watched, [watched] {
            if (watched)
                watched->abort();
        });
    };
    auto *connectTimer = new QTimer(handlers.get());
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, handlers.get(), [halt] { halt(Stop::timedOut); });
    // Once the request is sent this timer no longer counts; a slow model is then bounded by
    // wholeTimer alone, which arriving data does not restart.
    QObject::connect(raw, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    connectTimer->start(limits.connectMs);
    auto *wholeTimer = new QTimer(handlers.get());
    wholeTimer->setSingleShot(true);
    QObject::connect(wholeTimer, &QTimer::timeout, handlers.get(), [halt] { halt(Stop::timedOut); });
    wholeTimer->start(limits.generationMs);
    // Throws on a bad line or an overlong answer. The readyRead handler turns that into a stop
    // reason, while the final pass after the wait lets it leave the task. Lines after the done
    // line are ignored.
    auto consume = [&](QByteArrayView line) {
        if (line.trimmed().isEmpty() || done)
            return;
        const StreamLine read = readLine(line);
        answer += read.content;
        done = read.done;
        // Grapheme clusters are never more than UTF-16 units: count only past the limit.
        if (answer.size() > writing::kMaxCharacters && text::longerThan(answer, writing::kMaxCharacters))
            throw WritingSafetyFailure(WritingSafetyFailure::Kind::responseTooLong);
    };
    QObject::connect(raw, &QNetworkReply::readyRead, handlers.get(), [&, raw] {
        // Data may still arrive between halt() and the queued abort; it is dropped.
        if (stop != Stop::none)
            return;
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            halt(Stop::failed);
            return;
        }
        const QByteArray bytes = raw->readAll();
        received += bytes.size();
        if (received > limits.maxReplyBytes) {
            halt(Stop::tooLarge);
            return;
        }
        pending += bytes;
        try {
            qsizetype start = 0;
            // Only whole lines are consumed. For pending "A\nB\nC" the loop reads "A" and "B",
            // start ends at 4, and "C" stays for the next bytes. Splitting bytes before decoding
            // cannot cut a character, as no multi-byte UTF-8 sequence contains a newline byte.
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
                consume(QByteArrayView(pending).sliced(start, end - start));
                start = end + 1;
            }
            pending.remove(0, start);
        } catch (const WritingSafetyFailure &) {
            // Exceptions must not leave a slot called by Qt, so they are recorded here and thrown
            // again after the wait.
            halt(Stop::tooLong);
        } catch (const LocalModelError &error) {
            lineError = error;
            halt(Stop::failed);
        }
    });
    QObject::connect(token.signal(), &CancellationSignal::cancelled, handlers.get(),
                     [halt] { halt(Stop::cancelled); });
    // A token cancelled before the connection was made would not call the handler.
    if (token.isCancelled())
        halt(Stop::cancelled);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!raw->isFinished()) {
        SignalWait finished(raw, &QNetworkReply::finished);
        co_await finished;
    }

    // The reply goes with the backend: the request ends unanswered.
    if (!reply.reply || stop == Stop::cancelled || token.isCancelled())
        throw Cancelled();
    switch (stop) {
    case Stop::none:
        break;
    case Stop::cancelled:
        throw Cancelled();
    case Stop::timedOut:
        throw LocalModelError(LocalModelError::Reason::timedOut);
    case Stop::tooLarge:
        throw LocalModelError(LocalModelError::Reason::tooLarge);
    case Stop::tooLong:
        throw WritingSafetyFailure(WritingSafetyFailure::Kind::responseTooLong);
    case Stop::failed:
        throw lineError.value_or(LocalModelError(LocalModelError::Reason::httpStatus));
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer ever began.
    if (!status.isValid())
        throw LocalModelError(LocalModelError::Reason::refused);
    // A redirect is not followed: it fails like any other status.
    if (status.toInt() != 200)
        throw LocalModelError(LocalModelError::Reason::httpStatus);
    const QByteArray last = raw->readAll();
    // A stream closed or reset under it ends nothing, whatever its lines said.
    if (http::transferFailure(*raw, received + last.size()))
        throw LocalModelError(LocalModelError::Reason::incomplete);
    // Takes in the bytes left since the last readyRead, including a last line without a newline:
    // pending "{"done":tr" and last "ue}" join into one line.
    if (!done) {
        if (received + last.size() > limits.maxReplyBytes)
            throw LocalModelError(LocalModelError::Reason::tooLarge);
        for (const QByteArray &line : (pending + last).split('\n'))
            consume(line);
    }
    // Text without a done line counts as cut off, so a partial answer is never returned.
    if (!done)
        throw LocalModelError(LocalModelError::Reason::incomplete);
    co_return answer;
}

} // namespace ondrel
