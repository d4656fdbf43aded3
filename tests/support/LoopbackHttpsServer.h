/*
 * Construction does all the set-up in order: the openssl tool makes keys and certificates, the TLS
 * configuration takes them, and then the server listens. From there each finished request head is
 * counted by path and answered from the table that set() fills, after which the connection closes.
 * The replies come from signal handlers, so the thread owning the server must run its event loop
 * while a client waits.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace ondrel::test {

// An HTTPS server on 127.0.0.1 with a certificate authority made at run time (openssl), for
// clients that trust that authority only. It serves fixed bodies by path; anything else is a 404.
class LoopbackHttpsServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
    };

    LoopbackHttpsServer()
    {
        // Must come first: the configuration below copies these members, which are null until this
        // returns.
        makeCertificates();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_serverCertificate);
        tls.setPrivateKey(m_serverKey);
        // Clients are not asked for a certificate; only they check the server's.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, so port() and url() mean something only after
        // this.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path); }
    // The authority that signed the server's certificate.
    QList<QSslCertificate> authority() const { return {m_authority}; }
    void set(const QString &path, Response response) { m_responses.insert(path, std::move(response)); }
    // Counts unknown paths answered with 404 too; a path never asked for gives 0.
    int requests(const QString &path) const { return m_requests.value(path); }

private:
    void makeCertificates()
    {
        const auto run = [this](const QStringList &arguments) {
            QProcess openssl;
            openssl.setWorkingDirectory(m_dir.path());
            openssl.start(QStringLiteral("openssl"), arguments);
            QVERIFY(openssl.waitForFinished(60'000));
            QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
        };
        // Without -nodes the keys would be encrypted and need a passphrase to write and to read
        // back.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Ondrel test authority")});
        run(QStringList{QStringLiteral("req")} + ec
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        QFile extensions(m_dir.filePath(QStringLiteral("san.cnf")));
        QVERIFY(extensions.open(QIODevice::WriteOnly));
        // Clients connect by address, so the certificate must name the IP here; the common name
        // alone does not satisfy host checks.
        extensions.write("subjectAltName=IP:127.0.0.1\n");
        extensions.close();
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"), QStringLiteral("-CA"),
             QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), QStringLiteral("san.cnf")});
        const auto read = [this](const char *name) {
            QFile file(m_dir.filePath(QLatin1String(name)));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        m_authority = QSslCertificate(read("ca.pem"));
        m_serverCertificate = QSslCertificate(read("server.pem"));
        // The algorithm has to match the key type asked of openssl above.
        m_serverKey = QSslKey(read("server.key"), QSsl::Ec);
        QVERIFY(!m_authority.isNull() && !m_serverCertificate.isNull() && !m_serverKey.isNull());
    }

    void serve(QTcpSocket *socket)
    {
        // Shared with the handler below, since a request head may arrive over several reads.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            // "GET /a?b=1 HTTP/1.1" gives "/a?b=1": the query is part of the key, so set() and
            // requests() need it too.
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
            m_requests[path] += 1;
            const Response response = m_responses.value(path, Response{404, "not here"});
            // The length is in bytes: the fallback "not here" announces 8.
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nContent-Length: "
                               + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
            socket->write(reply);
            // Closes only after the queued reply has been written.
            socket->disconnectFromHost();
        });
    }

    QTemporaryDir m_dir;
    QSslCertificate m_authority;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
    QSslServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QString, int> m_requests;
};

} // namespace ondrel::test
