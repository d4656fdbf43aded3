#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests: it reads each request whole (request line,
// headers, a Content-Length body), records it, and answers what the handler returns. A
// handler that returns none holds the request until the test answers it with reply(). An
// answer may break on purpose once its status line and headers are out (Fault).
class LoopbackHttpServer {
public:
    // cut: half the body, then the connection closes; reset: half, then a reset; trickle: one
    // byte every 300 ms; chunkedCut: a chunked body whose first half comes as one chunk, then
    // the connection closes without the last chunk. The breaks come a moment after the data,
    // once the client has read it.
    enum class Fault { none, cut, reset, trickle, chunkedCut };
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(QByteArrayView name) const
        {
            for (const auto &[key, value] : headers) {
                if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return {};
        }
        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        Fault fault = Fault::none;
    };
    using Handler = std::function<std::optional<Response>(const Request &)>;

    explicit LoopbackHttpServer(Handler handler = {}) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    const QList<Request> &requests() const { return m_requests; }
    // Requests waiting for an answer, oldest first.
    int held() const { return int(m_held.size()); }
    // Answers the oldest held request; false when none is held or its client went away.
    bool reply(const Response &response)
    {
        while (!m_held.isEmpty()) {
            QPointer<QTcpSocket> socket = m_held.takeFirst();
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                send(socket, response);
                return true;
            }
        }
        return false;
    }

    static Response json(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return Response{status, std::move(headers), body};
    }

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        // Where the headers end once seen, so that a large body is not searched again.
        auto headerEnd = std::make_shared<qsizetype>(-1);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, headerEnd] {
            buffer->append(socket->readAll());
            if (*headerEnd < 0)
                *headerEnd = buffer->indexOf("\r\n\r\n");
            const qsizetype end = *headerEnd;
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            *headerEnd = -1;
            m_requests.append(request);
            const std::optional<Response> response = m_handler ? m_handler(request) : Response{404, {}, {}};
            if (response)
                send(socket, *response);
            else
                m_held.append(socket);
        });
    }

    static void send(QTcpSocket *socket, const Response &response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (response.fault == Fault::chunkedCut)
            out += "Transfer-Encoding: chunked\r\n";
        else
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        const QByteArray half = response.body.left(response.body.size() / 2);
        const QPointer<QTcpSocket> guard(socket);
        switch (response.fault) {
        case Fault::none:
            socket->write(out + response.body);
            socket->disconnectFromHost();
            return;
        case Fault::cut:
            socket->write(out + half);
            QTimer::singleShot(100, socket, [guard] { guard->disconnectFromHost(); });
            return;
        case Fault::chunkedCut:
            socket->write(out + QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n");
            QTimer::singleShot(100, socket, [guard] { guard->disconnectFromHost(); });
            return;
        case Fault::reset:
            socket->write(out + half);
            QTimer::singleShot(100, socket, [guard] {
                // No lingering: closing sends a reset instead of the orderly end.
                const linger now{1, 0};
                ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                guard->abort();
            });
            return;
        case Fault::trickle: {
            socket->write(out);
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, body = response.body, sent = qsizetype(0)]() mutable {
                if (sent < body.size()) {
                    guard->write(body.mid(sent++, 1));
                    return;
                }
                timer->stop();
                guard->disconnectFromHost();
            });
            timer->start(300);
            return;
        }
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace ondrel::test
