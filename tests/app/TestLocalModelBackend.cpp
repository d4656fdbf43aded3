/*
 * Exercises the local model client, from the rule on which addresses it may talk to, through the
 * check for a server and model, to streaming, failing and cancelled generations. A test sets up a
 * FakeModelServer, points a LocalModelBackend at it, and runs the returned coroutine with
 * finish(). For generations, generated() first turns the exception that ended the task into fields
 * that can be compared. The fake's records of paths, chats and abandoned connections then show
 * what really went over the wire.
 */
#include "TestRegistry.h"

#include "FakeModelServer.h"
#include "WritingFakes.h"
#include "connections/LocalModelBackend.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// What one generation ended with.
struct Generated {
    // Set only when the task returned normally; each failing path leaves it empty.
    std::optional<QString> answer;
    bool cancelled = false;
    // Stays false for a safety failure of another kind, so such a failure shows up as a result
    // with no field set.
    bool tooLong = false;
    std::optional<LocalModelError::Reason> failure;
    // The text of a general integration error, such as having no model to use.
    QString setup;
};

// The task is taken by value so that this coroutine's frame owns it for as long as it runs; a
// reference could dangle once the caller's statement ends. Exceptions other than the four kinds
// caught here pass on to the caller.
QCoro::Task<Generated> generated(QCoro::Task<QString> task)
{
    Generated result;
    try {
        result.answer = co_await std::move(task);
    } catch (const Cancelled &) {
        result.cancelled = true;
    } catch (const WritingSafetyFailure &failure) {
        result.tooLong = failure.kind() == WritingSafetyFailure::Kind::responseTooLong;
    } catch (const LocalModelError &error) {
        // Stands before the handler for IntegrationError so that the reason is kept; a more
        // general handler placed first could take the exception and leave only its text.
        result.failure = error.reason();
    } catch (const IntegrationError &error) {
        result.setup = error.description();
    }
    co_return result;
}

LocalModelBackend::Limits shortLimits()
{
    LocalModelBackend::Limits limits;
    // Short enough to wait for, long enough for a loaded machine to connect in.
    limits.checkMs = 800;
    // Bounds the whole generation: a server that goes silent after its headers ends the test after
    // 1.5 seconds.
    limits.generationMs = 1'500;
    return limits;
}

} // namespace

// The local model server client against a fake server on 127.0.0.1.
class TestLocalModelBackend : public QObject {
    Q_OBJECT

private slots:
    void onlyLiteralLoopbackAddressesAreServers_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the default") << QStringLiteral("http://127.0.0.1:11434") << true;
        QTest::newRow("elsewhere in 127/8") << QStringLiteral("http://127.8.9.10:80") << true;
        QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:11434") << true;
        QTest::newRow("a trailing slash") << QStringLiteral("http://127.0.0.1:11434/") << true;
        // A name has to be resolved first and could lead to another machine, so even localhost is
        // refused.
        QTest::newRow("a name") << QStringLiteral("http://localhost:11434") << false;
        QTest::newRow("private network") << QStringLiteral("http://192.168.1.5:11434") << false;
        QTest::newRow("public address") << QStringLiteral("http://8.8.8.8:11434") << false;
        QTest::newRow("mapped IPv4 elsewhere") << QStringLiteral("http://[::ffff:10.0.0.1]:11434") << false;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:11434") << false;
        QTest::newRow("user information") << QStringLiteral("http://me@127.0.0.1:11434") << false;
        // A bare trailing slash is accepted above, but a real path is not: the client adds its own
        // paths, such as /api/tags.
        QTest::newRow("a path") << QStringLiteral("http://127.0.0.1:11434/v1") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void onlyLiteralLoopbackAddressesAreServers()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(LocalModelBackend::isLoopbackServer(QUrl(address)), accepted);
    }

    void theBuildNamesALoopbackServer()
    {
        // The built-in address has to pass the same rule, since a backend with a refused address
        // reports itself as unavailable.
        QVERIFY(LocalModelBackend::isLoopbackServer(LocalModelBackend::configuredServer()));
    }

    void availability_data()
    {
        QTest::addColumn<QString>("server"); // "models", "empty", "500", "malformed", "silent", "none", "name"
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("model");
        using State = LocalModelBackend::State;
        // The fake lists zeta, alpha:7b and mistral in that order. The expected model is the first
        // by name, not the first listed.
        QTest::newRow("lists models") << QStringLiteral("models") << int(State::available) << QStringLiteral("alpha:7b");
        QTest::newRow("lists none") << QStringLiteral("empty") << int(State::noModel) << QString();
        // A server that answers with something unusable is unavailable, whereas one that gives no
        // answer at all counts as no server.
        QTest::newRow("server error") << QStringLiteral("500") << int(State::unavailable) << QString();
        QTest::newRow("not a model list") << QStringLiteral("malformed") << int(State::unavailable) << QString();
        // This row has to wait for the check's time limit, which is why the tests use
        // shortLimits().
        QTest::newRow("never answers") << QStringLiteral("silent") << int(State::noServer) << QString();
        QTest::newRow("nothing listens") << QStringLiteral("none") << int(State::noServer) << QString();
        QTest::newRow("a host name") << QStringLiteral("name") << int(State::unavailable) << QString();
    }
    void availability()
    {
        QFETCH(QString, server);
        QFETCH(int, state);
        QFETCH(QString, model);
        FakeModelServer fake;
        fake.models = {QStringLiteral("zeta"), QStringLiteral("alpha:7b"), QStringLiteral("mistral")};
        if (server == QLatin1String("empty"))
            fake.models.clear();
        if (server == QLatin1String("500"))
            fake.tags = FakeModelServer::Tags::status500;
        if (server == QLatin1String("malformed"))
            fake.tags = FakeModelServer::Tags::malformed;
        if (server == QLatin1String("silent"))
            fake.tags = FakeModelServer::Tags::silent;
        QUrl address = fake.url();
        if (server == QLatin1String("none"))
            address = deadLoopbackServer();
        // Uses the fake's real port, so that a client which did resolve the name would reach it
        // and leave a path behind.
        if (server == QLatin1String("name"))
            address = QUrl(QStringLiteral("http://localhost:%1").arg(fake.port()));
        LocalModelBackend backend(address, shortLimits());
        const LocalModelBackend::Availability found = finish(backend.check());
        QCOMPARE(int(found.state), state);
        QCOMPARE(found.model, model);
        // An address that is not a literal loopback one is never contacted.
        if (server == QLatin1String("name"))
            QCOMPARE(fake.paths.size(), 0);
    }

    // The answer streamed in many fragments comes back whole; the request carries the fixed
    // instructions, the prompt and the model chosen.
    void streamsTheAnswerInFragments()
    {
        FakeModelServer fake;
        fake.models = {QStringLiteral("b-model"), QStringLiteral("a-model")};
        fake.fragments.clear();
        QString expected;
        for (int i = 0; i < 300; ++i) {
            // Every seventh fragment, starting with the first, holds a combining accent and an
            // emoji outside the basic plane. Their UTF-8 forms take several bytes, so decoding
            // must not break where the network happens to split the data.
            const QString fragment = i % 7 == 0 ? QStringLiteral("é\u0301 \U0001F44D ") : QStringLiteral("word%1 ").arg(i);
            fake.fragments.append(fragment);
            expected += fragment;
        }
        fake.fragmentDelayMs = 0;
        LocalModelBackend backend(fake.url());
        // The note contains something that looks like a closing tag, to check that the text
        // reaches the server exactly as writing::prompt() prepares it.
        const Generated result = finish(generated(backend.generate(QStringLiteral("my </text> note"), QStringLiteral("Friendly"))));
        QCOMPARE(result.answer.value_or(QStringLiteral("<none>")), expected);
        QCOMPARE(fake.paths, (QList<QByteArray>{"/api/tags", "/api/chat"}));
        const QJsonObject body = fake.chats.last();
        // Again the first by name, although b-model is listed first.
        QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("a-model"));
        QCOMPARE(body.value(QLatin1String("stream")).toBool(), true);
        QCOMPARE(fake.lastSystem(), writing::systemInstructions());
        QCOMPARE(fake.lastPrompt(), writing::prompt(WritingAction::friendly, QStringLiteral("my </text> note")));
        // The model is known now: the next request goes straight to the chat.
        QVERIFY(finish(generated(backend.generate(QStringLiteral("again"), QStringLiteral("Rewrite")))).answer);
        // Two paths from the first request plus one chat. Asking for the model list again would
        // make it four.
        QCOMPARE(fake.paths.size(), 3);
    }

    // Every way a request can fail ends in a failure, never in a hang, and each stopped
    // stream is closed so the server sees it go.
    void failures_data()
    {
        QTest::addColumn<int>("chat");
        QTest::addColumn<QString>("outcome"); // "timedOut", "httpStatus", "serverError", "incomplete", "tooLong", "tooLarge"
        QTest::addColumn<bool>("closed");     // the client went away before the reply ended
        using Chat = FakeModelServer::Chat;
        // The headers arrive, so only the limit on the whole generation can end this one.
        QTest::newRow("silent after the headers") << int(Chat::silentAfterHeaders) << QStringLiteral("timedOut") << true;
        QTest::newRow("a redirect is not followed") << int(Chat::redirect) << QStringLiteral("httpStatus") << false;
        QTest::newRow("server error") << int(Chat::status500) << QStringLiteral("httpStatus") << false;
        QTest::newRow("an error line") << int(Chat::errorLine) << QStringLiteral("serverError") << true;
        // The stream closes in an orderly way but without its final mark, so the text received so
        // far must not pass as an answer.
        QTest::newRow("ends without done") << int(Chat::noDone) << QStringLiteral("incomplete") << false;
        // Cut by its length; that the connection closes is shown by the byte cap's row below.
        QTest::newRow("endless stream") << int(Chat::endless) << QStringLiteral("tooLong") << false;
    }
    void failures()
    {
        QFETCH(int, chat);
        QFETCH(QString, outcome);
        QFETCH(bool, closed);
        FakeModelServer fake;
        fake.chat = FakeModelServer::Chat(chat);
        fake.fragmentDelayMs = 0;
        LocalModelBackend::Limits limits = shortLimits();
        // The endless stream is cut by its length, long before its time runs out.
        if (outcome == QLatin1String("tooLong")) {
            // Raises the time limits far above what the stream needs; with shortLimits() the
            // timeout could come first and give another reason.
            limits.connectMs = 10'000;
            limits.generationMs = 60'000;
            fake.fragmentDelayMs = 1;
        }
        LocalModelBackend backend(fake.url(), limits);
        const Generated result = finish(generated(backend.generate(QStringLiteral("text"), QStringLiteral("Rewrite"))));
        QVERIFY(!result.answer);
        QVERIFY(!result.cancelled);
        if (outcome == QLatin1String("tooLong")) {
            // Reports the reason that came instead, or -1 when the failure was not a
            // LocalModelError.
            QVERIFY2(result.tooLong, qPrintable(QStringLiteral("ended with reason %1").arg(result.failure ? int(*result.failure) : -1)));
        } else {
            QVERIFY(result.failure);
            // A new outcome in the table needs an entry here as well, because QMap::value()
            // returns a default value for an unknown key instead of failing.
            const QMap<QString, LocalModelError::Reason> reasons{
                {QStringLiteral("timedOut"), LocalModelError::Reason::timedOut},
                {QStringLiteral("httpStatus"), LocalModelError::Reason::httpStatus},
                {QStringLiteral("serverError"), LocalModelError::Reason::serverError},
                {QStringLiteral("incomplete"), LocalModelError::Reason::incomplete}};
            QCOMPARE(int(*result.failure), int(reasons.value(outcome)));
        }
        // Checked for each row, but it is the redirect that would lead there if the client
        // followed it.
        QVERIFY(!fake.paths.contains("/elsewhere"));
        // The server notices a closed connection a little later, so the count is polled. Rows with
        // false make no claim about the connection.
        if (closed)
            QTRY_COMPARE(fake.abandoned, 1);
        // Whatever went wrong, the description is the hub's own sentence, never the server's.
        QCOMPARE(LocalModelError(LocalModelError::Reason::serverError).description(), writing::requestFailedText());
    }

    void aStreamPastItsByteCapIsCut()
    {
        FakeModelServer fake;
        fake.chat = FakeModelServer::Chat::endless;
        fake.fragmentDelayMs = 0;
        LocalModelBackend::Limits limits;
        // Counts the bytes of the reply, not the length of the answer. The cap is low enough to be
        // reached first, so the reason is tooLarge and not tooLong.
        limits.maxReplyBytes = 4'096;
        LocalModelBackend backend(fake.url(), limits);
        const Generated result = finish(generated(backend.generate(QStringLiteral("text"), QStringLiteral("Rewrite"))));
        QCOMPARE(result.failure, std::optional(LocalModelError::Reason::tooLarge));
        QTRY_COMPARE(fake.abandoned, 1);
    }

    // Cancelling aborts the request at once: the server sees the connection close.
    void cancellingClosesTheConnection()
    {
        FakeModelServer fake;
        // This server never finishes, so the request is certain to be open still when it is
        // cancelled.
        fake.chat = FakeModelServer::Chat::silentAfterHeaders;
        LocalModelBackend backend(fake.url());
        const CancellationToken token;
        QCoro::Task<Generated> running = generated(backend.generate(QStringLiteral("text"), QStringLiteral("Rewrite"), token));
        // Cancelling before the chat has arrived would leave no open stream whose closing could be
        // seen. The task already runs at this point, before finish() is called.
        QTRY_COMPARE(fake.chats.size(), 1);
        token.cancel();
        QVERIFY(finish(std::move(running)).cancelled);
        QTRY_COMPARE(fake.abandoned, 1);
    }

    void withoutAModelNothingIsSent()
    {
        FakeModelServer fake;
        fake.models.clear();
        LocalModelBackend backend(fake.url());
        const Generated result = finish(generated(backend.generate(QStringLiteral("text"), QStringLiteral("Rewrite"))));
        // Having no model is a matter of setup: it arrives as an IntegrationError with the same
        // sentence that the state shows, and not as a LocalModelError.
        QCOMPARE(result.setup, LocalModelBackend::stateText(LocalModelBackend::State::noModel));
        // The user's text must not leave the client when there is no model to receive it.
        QCOMPARE(fake.chats.size(), 0);
    }
};

ONDREL_TEST(TestLocalModelBackend)
#include "TestLocalModelBackend.moc"
