/*
 * Starts the server process in the constructor and blocks until it answers HTTP, then creates the
 * admin account that later calls authenticate as. A failed setup throws nothing and leaves a
 * message in problem(), so a test looks there first. createUserDatabase() goes through call(),
 * which builds its addresses from the port picked at construction and makes Qt's asynchronous
 * reply a blocking one.
 */
#pragma once

// A CouchDB-protocol sync server for tests and benchmarks: pouchdb-server (installed by
// scripts/deps.sh into tests/support/syncserver), run in memory on 127.0.0.1 from a scratch
// folder, stopped with the object. Each test makes its own user database as the server's admin.

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace ondrel::test {

#ifndef ONDREL_SYNC_SERVER_DIR
// Joined by literal concatenation, so ONDREL_FIXTURES_DIR has to be a string literal.
#define ONDREL_SYNC_SERVER_DIR ONDREL_FIXTURES_DIR "/../support/syncserver"
#endif

class SyncServer {
public:
    static inline const QString kAdmin = QStringLiteral("admin");
    static inline const QString kAdminPassword = QStringLiteral("admin-secret");

    SyncServer()
    {
        const QString program = QStringLiteral(ONDREL_SYNC_SERVER_DIR "/node_modules/.bin/pouchdb-server");
        if (!QFileInfo(program).isExecutable()) {
            m_problem = QStringLiteral("pouchdb-server is not installed (run scripts/deps.sh)");
            return;
        }
        // Port 0 lets the system choose a free port; the probe closes first so that the server can
        // bind that number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.setWorkingDirectory(m_scratch.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_scratch.filePath(QStringLiteral("server.log")));
        m_process.start(program, {QStringLiteral("--in-memory"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"), QString::number(m_port)});
        if (!m_process.waitForStarted(10000)) {
            m_problem = QStringLiteral("pouchdb-server did not start");
            return;
        }
        // A started process may not be listening yet. With connections refused at once, 200 tries
        // 50 ms apart wait about 10 s.
        for (int i = 0; i < 200; ++i) {
            if (call("GET", QString(), {}, false).first == 200)
                break;
            QThread::msleep(50);
        }
        // The body is a JSON string, hence the added quotes. It goes without credentials because
        // this request is what creates the admin.
        if (call("PUT", QStringLiteral("_config/admins/") + kAdmin, '"' + kAdminPassword.toUtf8() + '"', false).first != 200)
            m_problem = QStringLiteral("pouchdb-server did not answer");
    }
    ~SyncServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    SyncServer(const SyncServer &) = delete;
    SyncServer &operator=(const SyncServer &) = delete;

    // Empty when the server runs; else why not.
    QString problem() const { return m_problem; }
    int port() const { return m_port; }
    QUrl url(const QString &path = QString()) const
    {
        // The path is filled in last, so percent-encoded characters in it are not taken for place
        // markers.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
    }

    // Makes a user and, as the admin, the user's own database (only that user may use it).
    QUrl createUserDatabase(const QString &database, const QString &user, const QString &password)
    {
        // The two-argument arg() fills both markers in one pass, so a "%2" inside the user name
        // stays as it is.
        const QByteArray doc = QStringLiteral(R"({"name":"%1","password":"%2","roles":[],"type":"user"})")
                                   .arg(user, password)
                                   .toUtf8();
        call("PUT", QStringLiteral("_users/org.couchdb.user:") + user, doc);
        call("PUT", database, {});
        call("PUT", database + QStringLiteral("/_security"),
             QStringLiteral(R"({"admins":{"names":[],"roles":[]},"members":{"names":["%1"],"roles":[]}})")
                 .arg(user)
                 .toUtf8());
        return url(database);
    }

    // One request, as the admin unless told otherwise; status and body.
    std::pair<int, QByteArray> call(const QByteArray &verb, const QString &path, const QByteArray &body, bool admin = true)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(10000);
        if (admin)
            request.setRawHeader("Authorization", "Basic " + (kAdmin + u':' + kAdminPassword).toUtf8().toBase64());
        QNetworkReply *reply = network.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit finished() again, and the loop would
        // never quit. The 10 s transfer timeout ends the wait on a silent server.
        if (!reply->isFinished())
            loop.exec();
        // Without an HTTP answer the attribute is invalid and becomes 0, so a comparison with 200
        // covers connection failures too.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return {status, answer};
    }

private:
    // Declared before m_process and so destroyed after it: the working folder outlasts the process
    // object.
    QTemporaryDir m_scratch;
    QProcess m_process;
    int m_port = 0;
    QString m_problem;
};

} // namespace ondrel::test
