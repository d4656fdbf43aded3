/*
 * Runs the HTTP fetch code against real servers on the loopback interface and checks what callers
 * get back. A network test gives a LoopbackHttpServer a handler that picks the answer, builds a
 * request with get(), and waits for the task through finish(), which returns the reply or throws
 * the task's exception. Outcomes are told apart by exception type: IntegrationError for a bad
 * status or an oversized body, NetworkError for a timeout or a refused connection, Cancelled for a
 * token. The Retry-After and Dropbox tests need no server and check only how text is parsed and
 * worded.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "LoopbackHttpServer.h"
#include "connections/DropboxAPIError.h"
#include "net/HttpFetch.h"
#include "net/IntegrationError.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Sets the address alone, so a test that needs POST, a body, a size cap or a timeout sets it on
// the returned request before fetching.
HttpRequest get(const QByteArray &url)
{
    HttpRequest request;
    request.request.setUrl(QUrl(QString::fromLatin1(url)));
    return request;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestHttpFetch : public QObject {
    Q_OBJECT

private slots:
    // fetchResponse gives a 404 back as an ordinary reply with its body and headers. Turning a
    // status into an exception is left to fetch, which the next test covers.
    void repliesOfAnyStatusComeBackWithBodyAndHeaders()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request &request) {
            if (request.path() == "/missing")
                return std::optional(LoopbackHttpServer::Response{404, {{"Retry-After", "3"}}, "not here"});
            // Sends the method and body back, so the checks below see what really went over the
            // wire.
            return std::optional(LoopbackHttpServer::Response{200, {{"X-Echo", request.method}}, request.body});
        });
        QNetworkAccessManager network;
        HttpRequest post = get(server.base() + "/echo");
        post.method = "POST";
        // The escape must arrive untouched: if the body were decoded on the way, the server would
        // echo "a=b&c=+" instead.
        post.body = "a=b&c=%2B";
        const HttpReply ok = finish(http::fetchResponse(network, post));
        QCOMPARE(ok.response.status, 200);
        QCOMPARE(ok.body, QByteArray("a=b&c=%2B"));
        // Looked up in lower case although it was sent as X-Echo, because HTTP header names ignore
        // case.
        QCOMPARE(ok.response.header("x-echo"), QByteArray("POST"));
        const HttpReply missing = finish(http::fetchResponse(network, get(server.base() + "/missing")));
        QCOMPARE(missing.response.status, 404);
        QCOMPARE(missing.body, QByteArray("not here"));
        QCOMPARE(http::retryAfter(missing.response), std::optional<double>(3));
    }

    // The first two rows show that an empty body is no failure. 304 shows that a status below 400
    // is still an error when it lies outside 200 to 299.
    void fetchGivesTheBodyOfSuccessOnly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200 with an empty body") << 200 << QByteArray();
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("304") << 304 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray("oops");
    }

    // Both outcomes share one test: the branch that runs checks that the status belongs there. A
    // 204 that threw would fail in the catch block, and a 304 that returned would fail right after
    // finish().
    void fetchGivesTheBodyOfSuccessOnly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
            return std::optional(LoopbackHttpServer::Response{status, {}, body});
        });
        QNetworkAccessManager network;
        try {
            const QByteArray got = finish(http::fetch(network, get(server.base() + "/x")));
            QVERIFY(status >= 200 && status <= 299);
            QCOMPARE(got, body);
        } catch (const IntegrationError &error) {
            QVERIFY(status < 200 || status > 299);
            QCOMPARE(error.kind(), IntegrationError::Kind::http);
            QCOMPARE(error.status(), status);
        }
    }

    // A redirect comes back as it is: the second address never sees the request or its
    // credentials.
    void redirectsAreNotFollowed()
    {
        // Must be declared before the redirecting server, whose handler reads its address, so that
        // it also outlives that server.
        LoopbackHttpServer target([](const LoopbackHttpServer::Request &) {
            return std::optional(LoopbackHttpServer::Response{200, {}, "followed"});
        });
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
            return std::optional(LoopbackHttpServer::Response{302, {{"Location", target.base() + "/stolen"}}, {}});
        });
        QNetworkAccessManager network;
        HttpRequest request = get(server.base() + "/upload");
        request.method = "POST";
        request.body = "file";
        // Gives the request something worth protecting: a client that followed the redirect could
        // pass this header on to the second address.
        request.request.setRawHeader("Authorization", "Bearer secret");
        const HttpReply reply = finish(http::fetchResponse(network, request));
        QCOMPARE(reply.response.status, 302);
        // Gives a wrongly sent second request time to arrive. Without the wait the count could be
        // 0 just because the request was still on its way.
        QTest::qWait(100);
        QCOMPARE(target.requests().size(), 0);
    }

    // The cap is inclusive: with a cap of 1000, a body of 1000 bytes passes and one of 1001 is
    // refused. The last row goes over by a factor of 3000.
    void bodiesOverTheCapAreRefused_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the cap") << qint64(1000) << 1000 << true;
        QTest::newRow("one byte over") << qint64(1000) << 1001 << false;
        QTest::newRow("far over") << qint64(1000) << 3'000'000 << false;
    }

    void bodiesOverTheCapAreRefused()
    {
        QFETCH(qint64, cap);
        QFETCH(int, size);
        QFETCH(bool, accepted);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
            return std::optional(LoopbackHttpServer::Response{200, {}, QByteArray(size, 'x')});
        });
        QNetworkAccessManager network;
        HttpRequest request = get(server.base() + "/big");
        request.maxResponseBytes = cap;
        try {
            const HttpReply reply = finish(http::fetchResponse(network, request));
            QVERIFY(accepted);
            QCOMPARE(reply.body.size(), size);
        } catch (const IntegrationError &error) {
            // The status was 200, so the failure is reported as an invalid response and not with
            // the http kind used for bad statuses.
            QVERIFY(!accepted);
            QCOMPARE(error.kind(), IntegrationError::Kind::invalidResponse);
        }
    }

    void aSilentServerTimesOut()
    {
        // A handler that returns nullopt leaves the request without an answer, so only the client
        // can end the wait.
        LoopbackHttpServer server([](const LoopbackHttpServer::Request &) { return std::nullopt; });
        QNetworkAccessManager network;
        HttpRequest request = get(server.base() + "/slow");
        // In milliseconds, and short so that the test ends quickly.
        request.request.setTransferTimeout(300);
        try {
            finish(http::fetchResponse(network, request));
            QFAIL("a silent server answered");
        } catch (const NetworkError &error) {
            QVERIFY(error.timedOut());
            // The error text must not name the host that was contacted.
            QVERIFY(!error.description().contains(QLatin1String("127.0.0.1")));
        }
    }

    void cancellingEndsTheRequestAtOnce()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request &) { return std::nullopt; });
        QNetworkAccessManager network;
        CancellationToken token;
        // The lambda cancels its own copy of the token, so copies must share one state for the
        // fetch below to notice. The timer can fire because finish() keeps the event loop running
        // while it waits.
        QTimer::singleShot(100, [token] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(http::fetchResponse(network, get(server.base() + "/held"), token)));
        // The cancel comes after 100 ms. The wide margin allows for slow machines and still proves
        // that the request did not hang.
        QVERIFY(clock.elapsed() < 10'000);
    }

    void noServerIsANetworkError()
    {
        quint16 port = 0;
        {
            // Lives only long enough to learn a port number. Leaving the scope closes the server,
            // so the request below goes to a port where nothing is expected to listen.
            LoopbackHttpServer closed;
            port = closed.port();
        }
        QNetworkAccessManager network;
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 finish(http::fetchResponse(network, get("http://127.0.0.1:" + QByteArray::number(port) + "/"))));
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A double column cannot hold an empty optional, so NaN marks the rows where parsing must
        // give nothing.
        QTest::addColumn<double>("seconds"); // NaN: none
        const double none = std::nan("");
        QTest::newRow("0") << QByteArray("0") << 0.0;
        QTest::newRow("2.5") << QByteArray("2.5") << 2.5;
        QTest::newRow("30") << QByteArray("30") << 30.0;
        // From here on the rows must be refused, though a lenient parser such as strtod would take
        // several of them: it skips leading white space, stops quietly at a unit and accepts "inf"
        // and "nan".
        QTest::newRow("leading space") << QByteArray(" 1") << none;
        QTest::newRow("leading tab") << QByteArray("\t1") << none;
        QTest::newRow("unit") << QByteArray("1s") << none;
        QTest::newRow("negative") << QByteArray("-1") << none;
        QTest::newRow("infinite") << QByteArray("inf") << none;
        QTest::newRow("not a number") << QByteArray("nan") << none;
        // The largest double is about 1.8e308, so this value overflows and must not come back as
        // infinity.
        QTest::newRow("too large for a double") << QByteArray("1e400") << none;
        QTest::newRow("HTTP date") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void retryAfter()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, seconds);
        const std::optional<double> parsed = http::parseRetryAfter(text);
        // NaN is unequal even to itself, so the marker has to be found with isnan and not by
        // comparison.
        if (std::isnan(seconds))
            QVERIFY2(!parsed, text.constData());
        else
            QCOMPARE(parsed, std::optional<double>(seconds));
    }

    // The summary is error_summary, else a string in error, else the trimmed body. The missing
    // scope and 401 rows share a status but differ in text, so a known summary takes precedence
    // over the status.
    void dropboxErrorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing scope") << 401 << QByteArray(R"({"error_summary":"missing_scope/.."})")
                                       << QStringLiteral("missing_scope/..")
                                       << QStringLiteral("This Dropbox app doesn’t have permission for that action.");
        QTest::newRow("full") << 409 << QByteArray(R"({"error_summary":"path/insufficient_space/..."})")
                              << QStringLiteral("path/insufficient_space/...") << QStringLiteral("Your Dropbox is full.");
        QTest::newRow("invalid grant as error") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"x"})")
                                                << QStringLiteral("invalid_grant")
                                                << QStringLiteral("That Dropbox code expired or was already used. Start the connection again.");
        QTest::newRow("429") << 429 << QByteArray("too many") << QStringLiteral("too many")
                             << QStringLiteral("Dropbox is limiting requests right now. Try again shortly.");
        QTest::newRow("401") << 401 << QByteArray(R"({"error_summary":"expired_access_token/"})")
                             << QStringLiteral("expired_access_token/")
                             << QStringLiteral("Dropbox sign-in expired. Connect again in Settings.");
        QTest::newRow("503") << 503 << QByteArray() << QString()
                             << QStringLiteral("Dropbox is unavailable right now. Try again shortly.");
        // With no detail to show, the brackets are left out of the sentence.
        QTest::newRow("400 empty") << 400 << QByteArray() << QString() << QStringLiteral("Dropbox rejected the request.");
        QTest::newRow("400 with detail") << 400 << QByteArray("  Bad input\n") << QStringLiteral("Bad input")
                                         << QStringLiteral("Dropbox rejected the request (Bad input).");
        // The summary keeps the trailing "/...", while the text for the user drops it.
        QTest::newRow("409 path error") << 409 << QByteArray(R"({"error_summary":"path/not_found/..."})")
                                        << QStringLiteral("path/not_found/...")
                                        << QStringLiteral("Dropbox returned an error 409 (path/not_found).");
        QTest::newRow("error object falls back to the body")
            << 409 << QByteArray(R"({"error":{".tag":"x"}})") << QStringLiteral(R"({"error":{".tag":"x"}})")
            << QStringLiteral(R"(Dropbox returned an error 409 ({"error":{".tag":"x"}}).)");
    }

    void dropboxErrorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, summary);
        QFETCH(QString, text);
        const DropboxAPIError error(status, body, std::nullopt);
        QCOMPARE(error.summary(), summary);
        QCOMPARE(error.description(), text);
    }

    // A body that is not JSON gives its first 200 bytes, trimmed, as the summary; the detail
    // in the text is cut at 120 characters.
    void longBodiesAreCut()
    {
        // 303 bytes in all. The first 200 are 3 spaces and 197 letters, so cutting before trimming
        // leaves 197; trimming first would leave 200.
        const QByteArray body = "   " + QByteArray(300, 'a');
        const DropboxAPIError error(418, body, 2.0);
        QCOMPARE(error.summary(), QString(197, QLatin1Char('a')));
        QCOMPARE(error.retryAfter(), std::optional<double>(2.0));
        // The detail keeps 120 of the 197 letters in the summary.
        QCOMPARE(error.description(), QStringLiteral("Dropbox returned an error 418 (") + QString(120, QLatin1Char('a')) + QStringLiteral(")."));
        // A summary taken from the JSON is not trimmed, and invalid UTF-8 becomes U+FFFD.
        QCOMPARE(DropboxAPIError(400, R"({"error_summary":" x "})", std::nullopt).summary(), QStringLiteral(" x "));
        // The byte 0xff cannot occur in UTF-8, so it alone is replaced and the letters before it
        // survive.
        QCOMPARE(DropboxAPIError(400, "ab\xff", std::nullopt).summary(), QStringLiteral("ab\uFFFD"));
    }
};

ONDREL_TEST(TestHttpFetch)
#include "TestHttpFetch.moc"
