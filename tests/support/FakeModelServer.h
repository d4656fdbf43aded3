/*
 * Answers HTTP/1.1 requests on a loopback port from inside the test's own thread, so replies only
 * move while that thread's event loop runs. Each accepted socket gets a small shared state that
 * collects bytes until one full request is there, then its path picks the model list, the chat
 * reply or a 404. The public fields steer the answers and are read when a request is answered, so
 * a test sets them before the client calls. What the client sent is recorded in other public
 * fields for later checks.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace ondrel::test {

// A local model server on 127.0.0.1 speaking the part of the Ollama HTTP API the writing tools
// use: GET /api/tags lists `models`; POST /api/chat streams `fragments` as newline-delimited JSON
// in a chunked reply, one fragment per `fragmentDelayMs`, then a line with "done": true. `chat`
// chooses another behaviour: a status, a redirect, headers and then silence, an endless
// stream, an error line. It records each chat body and counts the clients that went away.
class FakeModelServer {
public:
    // With silent the request is read and recorded but gets no reply; malformed is a 200 whose
    // JSON stops after the opening of the list.
    enum class Tags { models, silent, status500, malformed };
    // The noDone reply sends its fragments and ends the chunked body properly, but leaves out the
    // line with "done": true.
    enum class Chat { stream, silentAfterHeaders, endless, redirect, status500, errorLine, noDone };

    Tags tags = Tags::models;
    QStringList models{QStringLiteral("llama3.2:latest")};
    Chat chat = Chat::stream;
    QStringList fragments{QStringLiteral("Generated"), QStringLiteral(" text.")};
    int fragmentDelayMs = 1;
    // The chat bodies received, and the paths asked for.
    QList<QJsonObject> chats;
    QList<QByteArray> paths;
    // Clients that closed their connection before the reply ended.
    int abandoned = 0;

    // Port 0 lets the system pick a free port, which port() then gives. If listening fails the
    // object still exists, so listening() is the check for a fixed port.
    explicit FakeModelServer(quint16 port = 0) { m_server.listen(QHostAddress::LocalHost, port); accept(); }
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
    // The system message and the user message of the last chat.
    QString lastSystem() const { return message(0); }
    QString lastPrompt() const { return message(1); }
    // Stops new connections only; sockets already accepted stay open and go on with their replies.
    void close() { m_server.close(); }

    static QByteArray line(const QString &content, bool done)
    {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
        QJsonObject object{{QStringLiteral("model"), QStringLiteral("llama3.2:latest")},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("done"), done}};
        // Compact JSON holds no raw newline, so the one added here ends the object's line.
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }

private:
    // Gives an empty string when no chat came or the index is past the messages. The callers rely
    // on the system message being first and the user message second.
    QString message(int index) const
    {
        if (chats.isEmpty())
            return {};
        return chats.last().value(QLatin1String("messages")).toArray().at(index).toObject().value(QLatin1String("content")).toString();
    }

    void accept()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // Held by shared pointer, since the socket's handlers and the chat timer use it independently.
    struct Connection {
        QByteArray buffer;
        bool answered = false;
        bool finished = false;
        bool gone = false;
    };

    void serve(QTcpSocket *socket)
    {
        auto state = std::make_shared<Connection>();
        // The client goes away: the connection closes, or a write meets its reset.
        auto gone = [this, state] {
            // A closing client can raise both an error and a disconnect, and the gone flag keeps
            // that to one count. Connections that close before a full request came are not
            // counted.
            if (state->answered && !state->finished && !state->gone) {
                state->gone = true;
                ++abandoned;
            }
        };
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, gone);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, gone] {
            gone();
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state] {
            state->buffer += socket->readAll();
            const qsizetype end = state->buffer.indexOf("\r\n\r\n");
            // A request may arrive in several reads, so nothing happens until the blank line is
            // in. Once answered, later bytes are ignored: each connection serves one request.
            if (end < 0 || state->answered)
                return;
            const QList<QByteArray> lines = state->buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            qsizetype length = 0;
            for (const QByteArray &header : lines) {
                if (header.toLower().startsWith("content-length:"))
                    length = header.mid(15).trimmed().toLongLong();
            }
            // The body starts 4 bytes after the blank line's position: with end at 100 and a
            // length of 20, the answer waits for 124 bytes.
            if (state->buffer.size() < end + 4 + length)
                return;
            state->answered = true;
            const QByteArray path = first.value(1);
            paths.append(path);
            if (path == "/api/tags")
                answerTags(socket, state);
            else if (path == "/api/chat")
                answerChat(socket, state, state->buffer.mid(end + 4, length));
            else
                whole(socket, state, 404, "{}");
        });
    }

    void whole(QTcpSocket *socket, const std::shared_ptr<Connection> &state, int status, const QByteArray &body,
               const QByteArray &extra = {})
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n" + extra
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Set before the disconnect, whose signal may come at once and would otherwise count this
        // client as abandoned.
        state->finished = true;
        socket->disconnectFromHost();
    }

    void answerTags(QTcpSocket *socket, const std::shared_ptr<Connection> &state)
    {
        switch (tags) {
        case Tags::silent:
            return;
        case Tags::status500:
            whole(socket, state, 500, "{}");
            return;
        case Tags::malformed:
            whole(socket, state, 200, "{\"models\":");
            return;
        case Tags::models:
            break;
        }
        QJsonArray list;
        for (const QString &name : models)
            list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("model"), name}});
        whole(socket, state, 200, QJsonDocument(QJsonObject{{QStringLiteral("models"), list}}).toJson(QJsonDocument::Compact));
    }

    void chunk(QTcpSocket *socket, const QByteArray &data)
    {
        // The chunk size is written in hexadecimal, so 26 bytes of data go out after "1a".
        socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    }

    void answerChat(QTcpSocket *socket, const std::shared_ptr<Connection> &state, const QByteArray &body)
    {
        chats.append(QJsonDocument::fromJson(body).object());
        switch (chat) {
        case Chat::status500:
            whole(socket, state, 500, "{\"error\":\"model crashed\"}");
            return;
        case Chat::redirect:
            // Points back at this server, so a client that follows the redirect leaves
            // "/elsewhere" in the recorded paths.
            whole(socket, state, 302, "{}", "Location: http://127.0.0.1:" + QByteArray::number(port()) + "/elsewhere\r\n");
            return;
        default:
            break;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n");
        if (chat == Chat::silentAfterHeaders)
            return;
        if (chat == Chat::errorLine) {
            chunk(socket, "{\"error\":\"out of memory\"}\n");
            return;
        }
        // As a child of the socket, the timer is deleted with it.
        auto *timer = new QTimer(socket);
        auto next = std::make_shared<int>(0);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [this, guard, timer, next, state] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // The mode is read again on every tick, so a test can switch a running endless reply
            // to another mode and let it end.
            if (chat == Chat::endless) {
                chunk(guard, line(QStringLiteral("more words "), false));
                return;
            }
            if (*next < fragments.size()) {
                chunk(guard, line(fragments.at((*next)++), false));
                return;
            }
            // Reached one tick after the last fragment: with two fragments, ticks one and two send
            // them and tick three ends the reply. The zero-size chunk closes the body.
            timer->stop();
            if (chat == Chat::stream)
                chunk(guard, line(QString(), true));
            guard->write("0\r\n\r\n");
            state->finished = true;
            guard->disconnectFromHost();
        });
        timer->start(fragmentDelayMs);
    }

    QTcpServer m_server;
};

} // namespace ondrel::test
