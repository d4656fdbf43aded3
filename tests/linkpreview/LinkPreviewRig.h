#pragma once

#include "ImageFixtures.h"
#include "LinkPreviewSeam.h"
#include "LoopbackHttpServer.h"

#include "linkpreview/LinkPreviewModel.h"
#include "linkpreview/LinkPreviewService.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace ondrel::test {

// A server on 127.0.0.1 that answers every request with a 200 and then a body that never
// ends: a byte at a time (drip), a flood of HTML (endless), or nothing at all (silent).
class StreamingServer {
public:
    enum class Mode { drip, endless, silent };

    explicit StreamingServer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    qint64 sent() const { return m_sent; }

private:
    void accept(QTcpSocket *socket)
    {
        ++m_connections;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            if (m_mode == Mode::silent || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                          "<html><head><title>Endless</title></head><body>");
            auto *timer = new QTimer(socket);
            timer->setInterval(m_mode == Mode::drip ? 100 : 1);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] {
                if (socket->bytesToWrite() > 1024 * 1024)
                    return;
                const QByteArray chunk = m_mode == Mode::drip ? QByteArray("x") : QByteArray(64 * 1024, 'x');
                m_sent += socket->write(chunk);
            });
            timer->start();
        });
    }

    Mode m_mode;
    QTcpServer m_server;
    int m_connections = 0;
    qint64 m_sent = 0;
};

inline QByteArray picture(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, "PNG");
}

inline LoopbackHttpServer::Response html(const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return {200, headers, body};
}

inline LoopbackHttpServer::Response png(const QByteArray &body)
{
    return {200, {{"Content-Type", "image/png"}}, body};
}

// One preview service whose fetches reach only the servers the rig admits: "site.example"
// resolves to 127.0.0.1 and is admitted at the site's port.
struct LinkPreviewRig {
    LinkPreviewService service;
    std::shared_ptr<LinkPreviewTestSeam::Screen> screen = LinkPreviewTestSeam::install(service);
    LoopbackHttpServer site;
    LinkPreviewModel model{service};
    QUuid clip = QUuid::createUuid();

    LinkPreviewRig()
    {
        screen->resolve(QStringLiteral("site.example"), QHostAddress::LocalHost);
        screen->admit(QHostAddress::LocalHost, site.port());
    }

    QString address(const char *path = "/page") const
    {
        return QStringLiteral("http://site.example:%1%2").arg(site.port()).arg(QLatin1String(path));
    }
    LinkPreviewIdentity identity(const char *path = "/page") const { return {clip, address(path)}; }

    bool waitLoaded(int timeoutMs = 20'000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (model.loading() && !deadline.hasExpired())
            QTest::qWait(10);
        return !model.loading();
    }

    // Prepares for the page and loads it; true when the load ended within the time.
    bool load(const char *path = "/page", int timeoutMs = 20'000)
    {
        model.prepare(identity(path));
        model.load();
        return waitLoaded(timeoutMs);
    }
};

} // namespace ondrel::test
