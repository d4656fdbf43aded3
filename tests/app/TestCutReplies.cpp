#include "TestRegistry.h"

#include "../linkpreview/LinkPreviewRig.h"
#include "AwaitTask.h"
#include "FakeModelServer.h"
#include "LoopbackHttpServer.h"
#include "connections/LocalModelBackend.h"
#include "net/HttpFetch.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

using Fault = LoopbackHttpServer::Fault;

// Everything that asks a server for something and reads the reply on its own.
enum class Caller { layer, modelCheck, modelChat, page, picture };

// The bound every caller gets here: a trickle of one byte every 300 ms outlasts it.
constexpr int kBoundMs = 1'000;

LoopbackHttpServer::Response answer(const QByteArray &type, const QByteArray &body, Fault fault)
{
    return {200, {{"Content-Type", type}}, body, fault};
}

// The reply each caller asks for, as the server would send it whole.
const QByteArray kJson = R"({"models":[{"name":"llama3.2:latest"}]})";
// The last line comes first, and padding after it: a stream cut halfway still holds it, and
// only the break tells it from a whole one. A chunked stream cut halfway ends before it.
QByteArray chatStream(Fault fault)
{
    if (fault == Fault::chunkedCut)
        return FakeModelServer::line(QStringLiteral("Generated"), false) + FakeModelServer::line(QStringLiteral(" text."), true);
    const QByteArray line = FakeModelServer::line(QStringLiteral("Generated text."), true);
    return line + QByteArray(line.size() + 8, '\n');
}
const QByteArray kPage = "<html><head><title>Whole page</title><meta property=og:image content=/picture.png></head>"
                         "<body>" + QByteArray(200, 'x') + "</body></html>";

// True when the caller took the reply as whole; a failure is checked for its own form first.
bool accepted(Caller caller, Fault fault)
{
    switch (caller) {
    case Caller::layer: {
        LoopbackHttpServer server([fault](const LoopbackHttpServer::Request &) {
            return std::optional(answer("application/json", kJson, fault));
        });
        QNetworkAccessManager network;
        HttpRequest request;
        request.request.setUrl(QUrl(QString::fromLatin1(server.base() + "/x")));
        request.deadlineMs = kBoundMs;
        try {
            // Whatever comes back is taken as the whole body.
            const HttpReply reply = finish(http::fetchResponse(network, request));
            if (reply.body != kJson)
                qWarning() << "part of a body came back:" << reply.body.size() << "of" << kJson.size() << "bytes";
            return true;
        } catch (const NetworkError &error) {
            // The hub's connection error, or its time-out for a trickle.
            if (fault == Fault::trickle && !error.timedOut())
                qWarning() << "a trickle ended otherwise:" << error.description();
            return false;
        }
    }
    case Caller::modelCheck:
    case Caller::modelChat: {
        LoopbackHttpServer server([caller, fault](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/api/tags")
                return std::optional(answer("application/json", kJson, caller == Caller::modelCheck ? fault : Fault::none));
            return std::optional(answer("application/x-ndjson", chatStream(fault), fault));
        });
        LocalModelBackend::Limits limits;
        limits.checkMs = kBoundMs;
        limits.generationMs = kBoundMs;
        LocalModelBackend backend(QUrl(QString::fromLatin1(server.base())), limits);
        if (caller == Caller::modelCheck)
            return finish(backend.check()).state == LocalModelBackend::State::available;
        try {
            return finish(backend.generate(QStringLiteral("text"), QStringLiteral("Rewrite"))) == QStringLiteral("Generated text.");
        } catch (const LocalModelError &) {
            return false;
        }
    }
    case Caller::page:
    case Caller::picture: {
        LinkPreviewRig rig;
        LinkPreviewTestSeam::setTimings(rig.service, kBoundMs, 20'000, kBoundMs);
        const QByteArray png = picture(20, 20, Qt::red);
        rig.site.setHandler([&](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/page")
                return std::optional(answer("text/html", kPage, caller == Caller::page ? fault : Fault::none));
            return std::optional(answer("image/png", png, caller == Caller::picture ? fault : Fault::none));
        });
        if (!rig.load("/page", 30'000)) {
            qWarning() << "the preview never ended";
            return true;
        }
        if (caller == Caller::page) {
            // A page that did not come whole is a connection failure, not a preview.
            if (rig.model.preview())
                return true;
            return rig.model.message() != LinkFetcher::connectionFailure();
        }
        // A picture that did not come whole leaves the page's preview without one, at once.
        if (!rig.model.preview() || rig.model.preview()->title != QStringLiteral("Whole page")) {
            qWarning() << "no preview:" << rig.model.message();
            return true;
        }
        return !rig.model.preview()->image.isNull();
    }
    }
    return true;
}

} // namespace

// Replies that stop short, break or never end, against everything that reads a reply: the HTTP
// layer every connection uses, and the clients that read their replies themselves.
class TestCutReplies : public QObject {
    Q_OBJECT

private slots:
    void onlyWholeRepliesAreTaken_data()
    {
        QTest::addColumn<int>("caller");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("taken");
        const QList<QPair<const char *, Caller>> callers{{"HTTP layer", Caller::layer},
                                                        {"model check", Caller::modelCheck},
                                                        {"model chat", Caller::modelChat},
                                                        {"website page", Caller::page},
                                                        {"website picture", Caller::picture}};
        const QList<QPair<const char *, Fault>> faults{{"whole", Fault::none},
                                                      {"cut", Fault::cut},
                                                      {"reset", Fault::reset},
                                                      {"trickle", Fault::trickle}};
        for (const auto &[callerName, caller] : callers) {
            for (const auto &[faultName, fault] : faults)
                QTest::addRow("%s, %s", callerName, faultName) << int(caller) << int(fault) << (fault == Fault::none);
        }
        // The network stack does not tell a chunked reply that stopped early from a finished
        // one: the readers of chunked replies find it in their content.
        QTest::newRow("model check, chunked cut") << int(Caller::modelCheck) << int(Fault::chunkedCut) << false;
        QTest::newRow("model chat, chunked cut") << int(Caller::modelChat) << int(Fault::chunkedCut) << false;
    }

    void onlyWholeRepliesAreTaken()
    {
        QFETCH(int, caller);
        QFETCH(int, fault);
        QFETCH(bool, taken);
        QCOMPARE(accepted(Caller(caller), Fault(fault)), taken);
    }

    // Time-outs measure silence; the deadline counts however much arrives.
    void theLayerErrorsNameTheConnection()
    {
        for (const Fault fault : {Fault::cut, Fault::reset, Fault::trickle}) {
            LoopbackHttpServer server([fault](const LoopbackHttpServer::Request &) {
                return std::optional(answer("application/json", kJson, fault));
            });
            QNetworkAccessManager network;
            HttpRequest request;
            request.request.setUrl(QUrl(QString::fromLatin1(server.base() + "/x")));
            request.request.setTransferTimeout(5'000);
            request.deadlineMs = kBoundMs;
            QElapsedTimer clock;
            clock.start();
            try {
                finish(http::fetch(network, request));
                QFAIL("a broken reply was taken");
            } catch (const NetworkError &error) {
                QCOMPARE(error.timedOut(), fault == Fault::trickle);
                QCOMPARE(error.description(), fault == Fault::trickle
                                                  ? QStringLiteral("The server took too long to answer. Try again.")
                                                  : QStringLiteral("The connection to the server failed. Try again."));
            }
            // Well before the silence time-out.
            QVERIFY2(clock.elapsed() < 4'500, qPrintable(QString::number(clock.elapsed())));
        }
    }

    void deadlinesGrowWithWhatMayBeSent_data()
    {
        QTest::addColumn<qint64>("body");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("deadline");
        QTest::newRow("nothing") << qint64(0) << qint64(0) << 120'000;
        QTest::newRow("the default cap") << qint64(0) << qint64(4) * 1024 * 1024 << 180'000;
        QTest::newRow("one byte past a step") << qint64(1) << qint64(4) * 1024 * 1024 << 240'000;
        QTest::newRow("an archive of 512 MiB") << qint64(0) << qint64(512) * 1024 * 1024 << 120'000 + 128 * 60'000;
        QTest::newRow("no cap at all") << qint64(0) << std::numeric_limits<qint64>::max()
                                       << std::numeric_limits<int>::max();
    }

    void deadlinesGrowWithWhatMayBeSent()
    {
        QFETCH(qint64, body);
        QFETCH(qint64, cap);
        QFETCH(int, deadline);
        QCOMPARE(HttpRequest::defaultDeadlineMs(body, cap), deadline);
    }
};

ONDREL_TEST(TestCutReplies)
#include "TestCutReplies.moc"
