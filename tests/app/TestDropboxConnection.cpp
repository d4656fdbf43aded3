/*
 * Drives the hub through sign-in, sharing, token refresh and disconnecting, and compares what it
 * shows, sends and stores. Stored records go into the rig's keyring before the hub is made, and
 * scripted replies are queued before the share that meets them. Where a test has to act in the
 * middle of a request, the fake server holds its reply until then. The hub's own state changes
 * within the call and is checked directly, while revocation and keyring deletion follow through
 * the event loop and are polled with the QTRY macros.
 */
#include "TestRegistry.h"

#include "DropboxRig.h"
#include "connections/DropboxAPIError.h"
#include "net/IntegrationError.h"

#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotimer.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Turns every single quote into a double quote, so that JSON can be written without escapes; a
// text that itself needs an apostrophe cannot go through it.
QByteArray j(const char *text) { return QByteArray(text).replace('\'', '"'); }

// A JSON reply with the given status code, with an empty body unless one is given; the headers
// carry extras such as Retry-After.
LoopbackHttpServer::Response status(int code, const QByteArray &body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    return LoopbackHttpServer::json(code, body, std::move(headers));
}

// The good answer of the fake server for the next call.
const LoopbackHttpServer::Response good{0, {}, {}};

// Looks at the flag every 5 ms and gives control back to the event loop in between, so that the
// test body can go on and set it. The flag is read through a pointer and must outlive the
// coroutine.
QCoro::Task<void> waitUntil(const bool *flag)
{
    while (!*flag) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(5);
        co_await tick;
    }
}

// Kept at file level because a Qt message handler is a plain function and cannot carry state of
// its own. Nothing empties it between tests, so the test that uses it clears it first.
QStringList captured;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) { captured.append(message); }

// What a share ended in: the link, or the failure's text ("cancelled" for Cancelled).
QString shareOutcome(DropboxRig &rig, const Clip &clip)
{
    // A failure inside share() comes out of finish() as an exception, so links and failures can be
    // compared as one kind of text.
    try {
        return finish(rig.hub->share(clip)).toString();
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const Error &error) {
        return error.description();
    }
}

} // namespace

// The Dropbox connection of the hub against a fake Dropbox on 127.0.0.1, with the keyring in
// memory.
class TestDropboxConnection : public QObject {
    Q_OBJECT

private slots:
    // Connect, paste the code with blanks around it, share, disconnect: the fake server checks
    // the S256 challenge and reads the form strictly (the tokens hold "+", "=" and "&"), and no
    // token, code or verifier reaches the log.
    void connectShareAndDisconnect()
    {
        captured.clear();
        // Installed before the rig is built, so that messages from setting up the hub are caught
        // as well.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
        hub.startDropbox();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Paste the code from Dropbox below"));
        QCOMPARE(rig.opened.size(), 1);
        QVERIFY(hub.verifier());
        // Copied now because the hub drops its verifier once the exchange succeeds, and the log is
        // searched for it at the end.
        const QString verifier = *hub.verifier();
        hub.setAuthorizationCode(QStringLiteral(" \t") + rig.dropbox.expectedCode + QStringLiteral(" \n"));
        finish(hub.finishDropbox());
        QCOMPARE(rig.dropbox.formErrors, QStringList());
        QCOMPARE(hub.dropboxState(), QStringLiteral("Connected"));
        QVERIFY(hub.dropboxConnected());
        QVERIFY(hub.canShareDropbox());
        // The verifier and the pasted code serve a single exchange: both are gone after it
        // succeeds, and the shared flag is free again.
        QVERIFY(!hub.busy());
        QVERIFY(!hub.verifier());
        QCOMPARE(hub.authorizationCode(), QString());
        QCOMPARE(rig.persisted, DropboxRig::appKey);
        // The session is kept as one JSON record. Decoding it shows that the tokens were stored
        // exactly as the server gave them, together with the app key they belong to.
        const std::optional<DropboxCredentials> stored =
            DropboxCredentials::decode(rig.keyring->items.value(QStringLiteral("dropbox-session")).toUtf8());
        QVERIFY(stored);
        QCOMPARE(stored->accessToken, rig.dropbox.accessToken);
        QCOMPARE(stored->refreshToken, rig.dropbox.refreshToken);
        QCOMPARE(stored->appKey, DropboxRig::appKey);

        const Clip clip = rig.textClip();
        QCOMPARE(shareOutcome(rig, clip), QStringLiteral("https://www.dropbox.com/s/abc/shared?dl=0"));
        // One share makes one upload, with the access token as bearer and the clip's text as the
        // raw body.
        const QList<LoopbackHttpServer::Request> uploads = rig.requestsTo("/2/files/upload");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].header("Authorization"), "Bearer " + rig.dropbox.accessToken.toUtf8());
        QCOMPARE(uploads[0].body, QByteArray("Shared text"));
        QVERIFY(uploads[0].header("Dropbox-API-Arg").contains("\"mode\":\"overwrite\""));

        hub.disconnectDropbox();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
        QVERIFY(!hub.dropboxConnected());
        // The state has already changed within disconnectDropbox(), but the revocation and the
        // deletion run on afterwards, hence the polling.
        QTRY_COMPARE(rig.dropbox.revoked, QStringList{rig.dropbox.accessToken});
        QTRY_VERIFY(rig.keyring->items.isEmpty());

        qInstallMessageHandler(previous);
        const QString log = captured.join(QLatin1Char('\n'));
        for (const QString &secret : {rig.dropbox.accessToken, rig.dropbox.refreshToken, rig.dropbox.expectedCode, verifier})
            QVERIFY2(!log.contains(secret), "a secret reached the log");
    }

    void malformedCodes_data()
    {
        QTest::addColumn<QString>("code");
        // 7 and 513 lie just outside the accepted lengths of 8 to 512. The rows with a plus,
        // slash, equals sign or space are 9 characters long, so it is the character that gets them
        // refused. Blanks are trimmed at the ends only, not inside.
        QTest::newRow("7 characters") << QStringLiteral("abcdefg");
        QTest::newRow("513 characters") << QString(513, QLatin1Char('a'));
        QTest::newRow("plus") << QStringLiteral("abcd+efgh");
        QTest::newRow("slash") << QStringLiteral("abcd/efgh");
        QTest::newRow("equals") << QStringLiteral("abcd=efgh");
        QTest::newRow("inner space") << QStringLiteral("abcd efgh");
    }

    // A malformed code is refused before anything is sent, and the sign-in waits on.
    void malformedCodes()
    {
        QFETCH(QString, code);
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        hub.startDropbox();
        hub.setAuthorizationCode(code);
        finish(hub.finishDropbox());
        QCOMPARE(hub.dropboxState(), QStringLiteral("That code doesn’t look right. Copy the whole code from Dropbox."));
        QVERIFY(rig.requestsTo("/oauth2/token").isEmpty());
        // The verifier stays, so the right code can still be pasted without opening the sign-in
        // page again.
        QVERIFY(hub.verifier());
        QVERIFY(!hub.busy());
    }

    void codesOfTheEdgeLengthsAreSent_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("8") << 8;
        QTest::newRow("512") << 512;
    }

    void codesOfTheEdgeLengthsAreSent()
    {
        QFETCH(int, length);
        DropboxRig rig;
        // Both lengths are the last ones inside the accepted range; reaching "Connected" shows
        // that the check before sending lets them through.
        rig.dropbox.expectedCode = QString(length, QLatin1Char('c'));
        rig.makeHub();
        rig.connect();
        QCOMPARE(rig.hub->dropboxState(), QStringLiteral("Connected"));
    }

    void completingWithoutASignIn()
    {
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        // The code itself would do; what is missing is the verifier that startDropbox() creates,
        // and without it there is nothing to exchange the code with.
        hub.setAuthorizationCode(rig.dropbox.expectedCode);
        finish(hub.finishDropbox());
        QCOMPARE(hub.dropboxState(), QStringLiteral("Start sign-in first"));
    }

    void pressedMeanwhile_data()
    {
        QTest::addColumn<bool>("connectAgain");
        // Both presses overtake the exchange but leave different things behind: Connect begins a
        // new sign-in with a verifier of its own, Disconnect leaves none.
        QTest::newRow("Connect") << true;
        QTest::newRow("Disconnect") << false;
    }

    // An exchange overtaken by Connect or Disconnect drops its answer when it comes, and the
    // flag it held is free at once.
    void pressedMeanwhile()
    {
        QFETCH(bool, connectAgain);
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        hub.startDropbox();
        hub.setAuthorizationCode(rig.dropbox.expectedCode);
        // The server keeps the token request open until reply() is called, which leaves room to
        // press a button in the middle of the exchange.
        rig.dropbox.holdTokens = true;
        // The task starts running at once, so busy() holds as soon as the call returns. It is kept
        // in a variable to be finished after the late answer.
        QCoro::Task<void> exchange = hub.finishDropbox();
        QVERIFY(hub.busy());
        // A second press does nothing while the first runs.
        finish(hub.finishDropbox());
        QTRY_COMPARE(rig.dropbox.server.held(), 1);
        // Counted once the held request has arrived; an exchange started by the second press would
        // show up here as another request.
        QCOMPARE(rig.requestsTo("/oauth2/token").size(), 1);
        if (connectAgain)
            hub.startDropbox();
        else
            hub.disconnectDropbox();
        QVERIFY(!hub.busy());
        // Taken after the press and before the reply: this text must stay as it is when the late
        // answer with its tokens comes in.
        const QString state = hub.dropboxState();
        rig.dropbox.server.reply(rig.dropbox.tokens(true));
        finish(std::move(exchange));
        QCOMPARE(hub.dropboxState(), state);
        QVERIFY(!hub.dropboxConnected());
        QVERIFY(!hub.busy());
        QVERIFY(!rig.keyring->items.contains(QStringLiteral("dropbox-session")));
        QCOMPARE(hub.verifier().has_value(), connectAgain);
    }

    void signInFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("signInKept");
        // Only the invalid grant ends the sign-in, because its code is spent; in the other rows
        // the verifier stays. A missing refresh token gets a text of its own, while a member of
        // the wrong type or value makes the whole reply invalid.
        QTest::newRow("no refresh token") << j("{'access_token':'abc','token_type':'bearer','expires_in':100}") << 200
                                          << QStringLiteral("Dropbox didn’t grant offline access. Start the connection again.") << true;
        QTest::newRow("token type mac") << j("{'access_token':'abc','refresh_token':'r','token_type':'mac','expires_in':100}") << 200
                                        << QStringLiteral("The service returned an invalid response.") << true;
        QTest::newRow("expires_in as text") << j("{'access_token':'abc','refresh_token':'r','expires_in':'100'}") << 200
                                            << QStringLiteral("The service returned an invalid response.") << true;
        // JSON true is not a number and must not pass as 1.
        QTest::newRow("expires_in true") << j("{'access_token':'abc','refresh_token':'r','expires_in':true}") << 200
                                         << QStringLiteral("The service returned an invalid response.") << true;
        QTest::newRow("expires_in 0") << j("{'access_token':'abc','refresh_token':'r','expires_in':0}") << 200
                                      << QStringLiteral("The service returned an invalid response.") << true;
        QTest::newRow("not JSON") << QByteArray("<html>") << 200 << QStringLiteral("The service returned an invalid response.") << true;
        QTest::newRow("invalid grant") << j("{'error':'invalid_grant'}") << 400
                                       << QStringLiteral("That Dropbox code expired or was already used. Start the connection again.") << false;
        QTest::newRow("server error") << QByteArray() << 500 << QStringLiteral("Dropbox is unavailable right now. Try again shortly.") << true;
    }

    void signInFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, state);
        QFETCH(bool, signInKept);
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        // Replaces the fake's own handler, so whatever the hub asks gets this answer. The lambda
        // holds references to the fetched values, which are declared before the rig and so outlive
        // it.
        rig.dropbox.server.setHandler([&](const LoopbackHttpServer::Request &) { return std::optional(status(code, answer)); });
        rig.connect();
        QCOMPARE(hub.dropboxState(), state);
        QVERIFY(!hub.dropboxConnected());
        QVERIFY(!hub.busy());
        QCOMPARE(hub.verifier().has_value(), signInKept);
        QVERIFY(!rig.keyring->items.contains(QStringLiteral("dropbox-session")));
    }

    // Token type in any case, or none at all, is accepted.
    void tokenTypes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // The lifetime of 100.5 also shows that expires_in need not be a whole number.
        QTest::newRow("Bearer") << j("{'access_token':'abc','refresh_token':'r','token_type':'BeArEr','expires_in':100.5}");
        QTest::newRow("none") << j("{'access_token':'abc','refresh_token':'r','expires_in':100}");
    }

    void tokenTypes()
    {
        QFETCH(QByteArray, answer);
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        rig.dropbox.server.setHandler([&](const LoopbackHttpServer::Request &) { return std::optional(status(200, answer)); });
        rig.connect();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Connected"));
    }

    void keyringRefusesTheWrite()
    {
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        // The exchange itself succeeds here and only the saving fails. The hub must not count as
        // connected on tokens it could not store, and the verifier is gone because the code has
        // been used.
        rig.keyring->failWrites = true;
        rig.connect();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Couldn’t save the connection in your keyring."));
        QVERIFY(!hub.dropboxConnected());
        QVERIFY(!hub.busy());
        QVERIFY(!hub.verifier());
    }

    void browserAndRandomFailures()
    {
        DropboxRig rig;
        rig.browserOpens = false;
        Integrations &hub = rig.makeHub();
        hub.startDropbox();
        QCOMPARE(hub.dropboxState(), QStringLiteral("Couldn’t open Dropbox sign-in. Try again."));
        // A sign-in page that did not open cannot yield a code, so no verifier is left waiting for
        // one.
        QVERIFY(!hub.verifier());
    }

    // Connect while an update download holds the shared flag does nothing.
    void connectWaitsForOtherWork()
    {
        DropboxRig rig;
        Integrations &hub = rig.makeHub();
        hub.setBusy(true);
        hub.startDropbox();
        QVERIFY(rig.opened.isEmpty());
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
        // The flag still belongs to the other work; a Connect that does nothing must not clear it
        // either.
        QVERIFY(hub.busy());
    }

    void storedRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connected");
        const QString key = DropboxRig::appKey;
        // %1 takes the app key and %2 any extra members. The expiry is the start of the year 2100
        // in UTC, far enough ahead that no row turns on it.
        const QString good = QStringLiteral("{\"appKey\":\"%1\",\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expires\":4102444800%2}");
        QTest::newRow("valid") << good.arg(key, QString()) << true;
        // The pad brings the record to an exact size. Without its text the extra member takes 9
        // characters, so the number of x is the wanted size less the plain record less 9.
        // Everything is ASCII, so characters and bytes agree. A record of 19,999 bytes is read,
        // one of 20,000 is refused.
        QTest::newRow("19,999 bytes") << good.arg(key, QStringLiteral(",\"pad\":\"%1\"").arg(QString(19'999 - good.arg(key, QString()).size() - 9, QLatin1Char('x')))) << true;
        QTest::newRow("20,000 bytes") << good.arg(key, QStringLiteral(",\"pad\":\"%1\"").arg(QString(20'000 - good.arg(key, QString()).size() - 9, QLatin1Char('x')))) << false;
        QTest::newRow("another app key") << good.arg(QStringLiteral("otherKey99"), QString()) << false;
        QTest::newRow("corrupt") << QStringLiteral("{\"appKey\":") << false;
        QTest::newRow("expires as text") << QStringLiteral("{\"appKey\":\"%1\",\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expires\":\"1\"}").arg(key) << false;
        // This record is far below the 20,000-byte limit; it is the length of the access token
        // alone that gets it refused.
        QTest::newRow("4,096-byte token") << QStringLiteral("{\"appKey\":\"%1\",\"accessToken\":\"%2\",\"refreshToken\":\"r\",\"expires\":4102444800}").arg(key, QString(4096, QLatin1Char('a'))) << false;
    }

    // A record that does not hold reads as no connection and is neither repaired nor deleted.
    void storedRecords()
    {
        QFETCH(QString, text);
        QFETCH(bool, connected);
        DropboxRig rig;
        // Put in place before the hub is made, since the hub reads its stored connection at the
        // start.
        rig.keyring->items.insert(QStringLiteral("dropbox-session"), text);
        Integrations &hub = rig.makeHub();
        QCOMPARE(hub.dropboxConnected(), connected);
        QCOMPARE(hub.dropboxState(), connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
        QCOMPARE(rig.keyring->items.value(QStringLiteral("dropbox-session")), text);
        QVERIFY(!rig.keyring->log.join(QLatin1Char(' ')).contains(QLatin1String("remove")));
    }

    // Until the keyring answers, the hub reads "Not connected"; the answer of a read overtaken
    // by a key change is dropped.
    void keyringAnswersLater()
    {
        DropboxRig rig;
        rig.storeRecord(3600);
        bool release = false;
        // The keyring waits on this task before it answers, and the task ends only after release
        // is set.
        rig.keyring->hold = [&release] { return waitUntil(&release); };
        Integrations::Options options;
        options.dropbox = rig.dependencies();
        // Built here from the rig's dependencies and not with makeHub(), so that the hub can be
        // looked at while its read is still held.
        Integrations hub(rig.store, std::move(options));
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
        QVERIFY(!hub.storedConnectionRead());
        release = true;
        QTRY_COMPARE(hub.dropboxState(), QStringLiteral("Connected"));
    }

    void tokenLifetime_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<int>("refreshes");
        // A token is refreshed before use once 300 seconds or fewer remain: 301 leaves it alone,
        // 300 brings one refresh.
        QTest::newRow("301 s left") << 301.0 << 0;
        QTest::newRow("300 s left") << 300.0 << 1;
    }

    void tokenLifetime()
    {
        QFETCH(double, secondsLeft);
        QFETCH(int, refreshes);
        // The clock stands still from before the record is stored. If it ran on, the row with 301
        // seconds could slip to 300 during the test and bring a refresh.
        const Clock::Override now(Date::fromUnix(1.8e9));
        DropboxRig rig;
        rig.storeRecord(secondsLeft);
        rig.makeHub();
        QVERIFY(rig.hub->canShareDropbox());
        QVERIFY(shareOutcome(rig, rig.textClip()).startsWith(QLatin1String("https://")));
        QCOMPARE(rig.dropbox.refreshes, refreshes);
        // Refreshed or not, the upload must carry the token the fake server holds now. value(0)
        // gives an empty request if none was sent, which fails the comparison instead of reading
        // past the end.
        QCOMPARE(rig.requestsTo("/2/files/upload").value(0).header("Authorization"),
                 "Bearer " + rig.dropbox.accessToken.toUtf8());
    }

    void callRetries_data()
    {
        // The statuses are the upload's replies in order, with 0 for the good one, and the waits
        // are the seconds between tries. In "429, 401, 200" the first reply brings a wait of 2 s,
        // the second a refresh without a wait, and the third succeeds. In the 503 row the waits
        // are 2 and 4 s, and the third failure is final.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<double>>("waits");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QString>("outcome"); // empty: the link
        QTest::addColumn<bool>("stillConnected");
        QTest::newRow("401, 200") << QList<int>{401, 0} << QList<double>{} << 1 << QString() << true;
        QTest::newRow("401, 401") << QList<int>{401, 401} << QList<double>{} << 1
                                  << QStringLiteral("Dropbox sign-in expired. Connect again in Settings.") << false;
        QTest::newRow("503 three times") << QList<int>{503, 503, 503} << QList<double>{2, 4} << 0
                                         << QStringLiteral("Dropbox is unavailable right now. Try again shortly.") << true;
        QTest::newRow("429, 401, 200") << QList<int>{429, 401, 0} << QList<double>{2} << 1 << QString() << true;
        // Repeating a request that was rejected as wrong would not help, so there is no wait and
        // no refresh, and the connection stays.
        QTest::newRow("400") << QList<int>{400} << QList<double>{} << 0 << QStringLiteral("Dropbox rejected the request.") << true;
    }

    // The upload's replies in turn: one forced refresh after a 401, up to two waits for
    // throttling and server errors, a second 401 ends the connection.
    void callRetries()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<double>, waits);
        QFETCH(int, refreshes);
        QFETCH(QString, outcome);
        QFETCH(bool, stillConnected);
        DropboxRig rig;
        rig.storeRecord(3600);
        // A second item beside the session record, so that ending the connection has to clear more
        // than the record in use.
        rig.keyring->items.insert(QStringLiteral("dropbox-refresh"), QStringLiteral("left from an older version"));
        rig.makeHub();
        // Calls past the end of the script get the good answer, which is how the link request of
        // the successful rows is served.
        for (int code : statuses)
            rig.dropbox.script.push_back(code == 0 ? good : status(code));
        const QString got = shareOutcome(rig, rig.textClip());
        if (outcome.isEmpty())
            QVERIFY2(got.startsWith(QLatin1String("https://www.dropbox.com/")), qPrintable(got));
        else
            QCOMPARE(got, outcome);
        QCOMPARE(rig.waits, waits);
        QCOMPARE(rig.dropbox.refreshes, refreshes);
        QCOMPARE(rig.hub->dropboxConnected(), stillConnected);
        // The hub shows the lost connection at once and the keyring is emptied afterwards. The log
        // must then name a removal for each item the hub lists as its own.
        if (!stillConnected) {
            QCOMPARE(rig.hub->dropboxState(), QStringLiteral("Not connected"));
            QTRY_VERIFY(rig.keyring->items.isEmpty());
            for (const QString &item : Integrations::dropboxKeyringItems())
                QVERIFY(rig.keyring->log.contains(QStringLiteral("remove ") + item));
        }
    }

    void retryAfterWaits_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<double>("wait");
        // A number of seconds is held between 1 and 10, so 0 becomes 1, 30 becomes 10 and 3.5
        // stays. A negative number or a date is not used at all and gives the ordinary first wait
        // of 2 s.
        QTest::newRow("0 gives 1 s") << QByteArray("0") << 1.0;
        QTest::newRow("30 gives 10 s") << QByteArray("30") << 10.0;
        QTest::newRow("3.5") << QByteArray("3.5") << 3.5;
        QTest::newRow("negative: 2 s") << QByteArray("-4") << 2.0;
        QTest::newRow("date: 2 s") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 2.0;
    }

    void retryAfterWaits()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(double, wait);
        DropboxRig rig;
        rig.storeRecord(3600);
        rig.makeHub();
        // A single throttled reply: the second try succeeds, so exactly one wait is recorded.
        rig.dropbox.script.push_back(status(429, {}, {{"Retry-After", retryAfter}}));
        QVERIFY(shareOutcome(rig, rig.textClip()).startsWith(QLatin1String("https://")));
        QCOMPARE(rig.waits, QList<double>{wait});
    }

    // A refresh refused as unauthorised ends the connection; a server error passes through.
    void refusedRefresh_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("stillStored");
        QTest::newRow("401") << 401 << QByteArray() << QStringLiteral("Dropbox access was revoked or expired. Connect again in Settings.") << false;
        // The refusal is recognised although more text follows invalid_grant, so the error is not
        // compared as a whole word.
        QTest::newRow("invalid grant") << 400 << j("{'error':'invalid_grant/expired'}")
                                       << QStringLiteral("Dropbox access was revoked or expired. Connect again in Settings.") << false;
        QTest::newRow("500") << 500 << j("{'error':'other'}") << QStringLiteral("Dropbox is unavailable right now. Try again shortly.") << true;
    }

    void refusedRefresh()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(bool, stillStored);
        DropboxRig rig;
        // With 10 seconds left the token is under the 300-second mark, so the share asks for a new
        // one before it uploads and meets the scripted refusal.
        rig.storeRecord(10);
        rig.makeHub();
        rig.dropbox.refreshScript.push_back(status(code, body));
        QCOMPARE(shareOutcome(rig, rig.textClip()), outcome);
        // Polled because the deletion follows the failure; in the row with 500 the record is
        // simply still there.
        QTRY_COMPARE(rig.keyring->items.contains(QStringLiteral("dropbox-session")), stillStored);
        QCOMPARE(rig.hub->dropboxConnected(), stillStored);
    }

    void existingLinks_data()
    {
        QTest::addColumn<QByteArray>("conflict");
        QTest::addColumn<QByteArray>("list"); // empty: no list call expected
        QTest::addColumn<QString>("outcome");
        // Each conflict below says that the link exists already; the rows differ in whether the
        // same reply also brings a usable address.
        const QByteArray summary = "'error_summary':'shared_link_already_exists/...'";
        QTest::newRow("usable metadata")
            << j("{" + summary + ",'error':{'shared_link_already_exists':{'metadata':{'.tag':'file','url':'https://www.dropbox.com/s/meta'}}}}")
            << QByteArray() << QStringLiteral("https://www.dropbox.com/s/meta");
        // Sixty links, of which only the 55th is https. The expected outcome is that no usable
        // link was found, so a long list is searched only in its first part and the good link lies
        // beyond it.
        QByteArray links = "{'links':[";
        for (int i = 1; i <= 60; ++i) {
            links += i == 55 ? "{'url':'https://www.dropbox.com/s/fifty-five'}" : "{'url':'http://www.dropbox.com/s/bad'}";
            links += i < 60 ? "," : "]}";
        }
        QTest::newRow("rejected metadata, 55th of 60 links") << j("{" + summary + ",'error':{'shared_link_already_exists':{'metadata':{'url':'http://x'}}}}")
                                                             << j(links) << QStringLiteral("Dropbox says this clip is already shared but didn’t return a usable link. Try again in a moment.");
        // The ftp address is passed over and the next link is taken; a host under dropbox.com
        // other than www will do.
        QTest::newRow("no metadata, 2nd link") << j("{" + summary + "}") << j("{'links':[{'url':'ftp://x'},{'url':'https://dl.dropbox.com/s/two'}]}")
                                               << QStringLiteral("https://dl.dropbox.com/s/two");
        // An entry that is not an object spoils the whole list, even though a good link stands
        // before it.
        QTest::newRow("list with a number") << j("{" + summary + "}") << j("{'links':[{'url':'https://dl.dropbox.com/s/two'},5]}")
                                            << QStringLiteral("The service returned an invalid response.");
    }

    void existingLinks()
    {
        QFETCH(QByteArray, conflict);
        QFETCH(QByteArray, list);
        QFETCH(QString, outcome);
        DropboxRig rig;
        rig.storeRecord(3600);
        rig.makeHub();
        // The first reply serves the upload, the second the request for a new link, and a third,
        // where there is one, the list of existing links.
        rig.dropbox.script = {good, status(409, conflict)};
        if (!list.isEmpty())
            rig.dropbox.script.push_back(status(200, list));
        QCOMPARE(shareOutcome(rig, rig.textClip()), outcome);
        // Usable metadata in the conflict saves the extra call; otherwise the list is asked for
        // exactly once.
        QCOMPARE(rig.requestsTo("/2/sharing/list_shared_links").size(), list.isEmpty() ? 0 : 1);
    }

    // Links and replies that do not hold give their text; the hub itself opens nothing.
    void hostileReplies_data()
    {
        QTest::addColumn<QByteArray>("upload"); // empty: the good upload reply
        QTest::addColumn<QByteArray>("create");
        QTest::newRow("http link") << QByteArray() << j("{'url':'http://www.dropbox.com/s/x'}");
        QTest::newRow("other host") << QByteArray() << j("{'url':'https://dropbox.com.evil.example/s/x'}");
        // The JSON holds a backslash and an n, which the parser turns into a real line break
        // inside the address.
        QTest::newRow("link with a line break") << QByteArray() << j("{'url':'https://www.dropbox.com/s/x\\n'}");
        // The shared text is 11 bytes long, so a reply that reports a size of 1 cannot be about
        // this upload.
        QTest::newRow("upload of another size") << j("{'path_lower':'/x','size':1}") << QByteArray();
        QTest::newRow("upload reply not an object") << QByteArray("[]") << QByteArray();
    }

    void hostileReplies()
    {
        QFETCH(QByteArray, upload);
        QFETCH(QByteArray, create);
        DropboxRig rig;
        rig.storeRecord(3600);
        rig.makeHub();
        // An empty column stands for the good reply, so each row spoils one of the two steps and
        // leaves the other as it should be.
        rig.dropbox.script = {upload.isEmpty() ? good : status(200, upload), create.isEmpty() ? good : status(200, create)};
        QCOMPARE(shareOutcome(rig, rig.textClip()), QStringLiteral("The service returned an invalid response."));
        QVERIFY(rig.opened.isEmpty());
    }

    // A redirect on the upload is an error of its own; the address it names never sees the
    // request or the token.
    void redirectedUpload()
    {
        // A second server that would answer a redirect if one were followed; its list of requests
        // has to stay empty.
        LoopbackHttpServer elsewhere([](const LoopbackHttpServer::Request &) { return std::optional(status(200, "{}")); });
        DropboxRig rig;
        rig.storeRecord(3600);
        rig.makeHub();
        rig.dropbox.script = {LoopbackHttpServer::Response{302, {{"Location", elsewhere.base() + "/2/files/upload"}}, {}}};
        QCOMPARE(shareOutcome(rig, rig.textClip()), QStringLiteral("Dropbox returned an error 302."));
        // There is nothing to poll for when a request must not come, so a stray one is given 100
        // ms to arrive.
        QTest::qWait(100);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // Disconnect while the upload is under way ends the share as cancelled at once; the
    // connection's token is revoked and nothing is left in the keyring.
    void disconnectDuringUpload()
    {
        DropboxRig rig;
        rig.storeRecord(3600);
        rig.makeHub();
        rig.dropbox.holdUploads = true;
        QString outcome;
        bool done = false;
        // The coroutine uses its captures after it has been suspended, and they live in the lambda
        // object. The lambda therefore needs a name that lasts to the end of the test; called as a
        // temporary, it would leave the coroutine with dangling captures.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                // The clip is a local of the coroutine and lives in its frame, so it exists for as
                // long as the share runs.
                const Clip clip = rig.textClip();
                co_await rig.hub->share(clip);
                outcome = QStringLiteral("link");
            } catch (const Cancelled &) {
                outcome = QStringLiteral("cancelled");
            } catch (const Error &error) {
                outcome = error.description();
            }
            done = true;
        };
        QCoro::Task<void> sharing = run();
        // Disconnect comes only once the upload has reached the server; earlier, the test would
        // cancel a share that had not sent anything yet.
        QTRY_COMPARE(rig.dropbox.server.held(), 1);
        rig.hub->disconnectDropbox();
        QTRY_VERIFY(done);
        QCOMPARE(outcome, QStringLiteral("cancelled"));
        QTRY_COMPARE(rig.dropbox.revoked, QStringList{rig.dropbox.accessToken});
        QTRY_VERIFY(rig.keyring->items.isEmpty());
    }

    // A new sign-in and a change of app key revoke the stored token before deleting it.
    void forgettingRevokes_data()
    {
        QTest::addColumn<bool>("byKeyChange");
        QTest::newRow("Connect") << false;
        QTest::newRow("key change") << true;
    }

    void forgettingRevokes()
    {
        QFETCH(bool, byKeyChange);
        DropboxRig rig;
        rig.storeRecord(3600);
        Integrations &hub = rig.makeHub();
        QVERIFY(hub.dropboxConnected());
        if (byKeyChange)
            hub.setDropboxAppKey(QStringLiteral("anotherKey7"));
        else
            hub.startDropbox();
        // Both ways the old connection is gone from the hub before the call returns, while the
        // revocation and the deletion go on behind it.
        QVERIFY(!hub.dropboxConnected());
        QTRY_COMPARE(rig.dropbox.revoked, QStringList{rig.dropbox.accessToken});
        QTRY_VERIFY(!rig.keyring->items.contains(QStringLiteral("dropbox-session")));
    }

    // Without Dropbox configured, Disconnect deletes and sends nothing.
    void disconnectUnconfigured()
    {
        DropboxRig rig;
        rig.storeRecord(3600);
        Integrations::Options options;
        options.dropbox = rig.dependencies();
        // The hub does not accept this app key, which leaves Dropbox unconfigured although a
        // session record is stored.
        options.dropbox->buildAppKey = QStringLiteral("bad_key");
        Integrations hub(rig.store, std::move(options));
        hub.disconnectDropbox();
        // Gives an unwanted request or deletion 50 ms to show up before the checks that nothing
        // happened.
        QTest::qWait(50);
        QVERIFY(rig.keyring->items.contains(QStringLiteral("dropbox-session")));
        QVERIFY(rig.dropbox.server.requests().isEmpty());
        QVERIFY(rig.keyring->log.isEmpty());
    }

    // Disconnect with no valid record revokes the plain "dropbox-access" item.
    void disconnectRevokesTheAccessItem()
    {
        DropboxRig rig;
        // There is no session record here, so the hub is not connected, and yet this token has to
        // be revoked. Its plus sign must reach the server unchanged.
        rig.keyring->items.insert(QStringLiteral("dropbox-access"), QStringLiteral("old+access"));
        Integrations &hub = rig.makeHub();
        hub.disconnectDropbox();
        QTRY_COMPARE(rig.dropbox.revoked, QStringList{QStringLiteral("old+access")});
        QTRY_VERIFY(rig.keyring->items.isEmpty());
    }
};

ONDREL_TEST(TestDropboxConnection)
#include "TestDropboxConnection.moc"
