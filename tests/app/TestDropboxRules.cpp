/*
 * Checks the parts of the Dropbox connection that need neither a hub nor a running server: each
 * test hands values to a function and looks at what comes back. Stored records are judged in two
 * steps, decode() for the form and valid() for the values. Replies are parsed into a
 * JsonObjectReply first and then held against the rules in dropboxreplies. Form bodies are read
 * back with the fake server's own decoder, and link expiry is judged under a fixed clock.
 */
#include "TestRegistry.h"

#include "FakeDropboxServer.h"
#include "connections/DropboxCredentials.h"
#include "connections/DropboxReplies.h"
#include "connections/DropboxRequests.h"
#include "util/Clock.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// JSON written with single quotes, for readable tables.
QByteArray j(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Gives no value both for text that is not a JSON object and for an object whose link is refused.
// The default path is the one that a path_lower in the reply is compared with.
std::optional<QUrl> link(const QByteArray &json, const QString &path = QStringLiteral("/ondrel/a.txt"))
{
    const std::optional<JsonObjectReply> object = JsonObjectReply::parse(json);
    return object ? dropboxreplies::linkURL(object->object(), path) : std::nullopt;
}

} // namespace

// The pure rules of the Dropbox connection: stored records, sign-in values, what is sent and
// what a reply must hold.
class TestDropboxRules : public QObject {
    Q_OBJECT

private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        // 4,095 bytes is the longest token accepted. Signs such as + = & and / are allowed
        // although a form has to escape them; blanks, tabs and letters outside ASCII are not.
        QTest::newRow("4,095 bytes") << QString(4095, QLatin1Char('t')) << true;
        QTest::newRow("4,096 bytes") << QString(4096, QLatin1Char('t')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral("ab cd") << false;
        QTest::newRow("tab") << QStringLiteral("ab\tcd") << false;
        QTest::newRow("non-ASCII") << QStringLiteral("abécd") << false;
        QTest::newRow("punctuation") << QStringLiteral("sl.A+b=c&d/e~!") << true;
    }

    void tokens()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QCOMPARE(DropboxCredentials::validToken(token), valid);
    }

    void expiries_data()
    {
        QTest::addColumn<double>("expires");
        QTest::addColumn<bool>("valid");
        // An expiry must be finite and above zero. It is not held against the present time: 1e-9
        // is a moment after the start of 1970, long past, and still valid.
        QTest::newRow("0") << 0.0 << false;
        QTest::newRow("-1") << -1.0 << false;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("not a number") << std::nan("") << false;
        QTest::newRow("tiny") << 1e-9 << true;
        QTest::newRow("a date") << 1.9e9 << true;
    }

    void expiries()
    {
        QFETCH(double, expires);
        QFETCH(bool, valid);
        const DropboxCredentials record{QStringLiteral("abcde"), QStringLiteral("access"), QStringLiteral("refresh"), expires};
        QCOMPARE(record.valid(), valid);
        // JSON cannot write infinity or NaN, so only finite values make the round trip. That
        // includes 0 and -1: decode() reads them back although valid() refuses them.
        if (std::isfinite(expires)) {
            const std::optional<DropboxCredentials> back = DropboxCredentials::decode(record.encode());
            QVERIFY(back);
            QCOMPARE(back->expires, expires);
            QCOMPARE(back->accessToken, record.accessToken);
        }
    }

    void storedForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        // The four members must all be there, each with its own type. Unknown members are passed
        // over, and a number in quotes is not converted.
        QTest::newRow("four members") << j("{'appKey':'k','accessToken':'a','refreshToken':'r','expires':1.5}") << true;
        QTest::newRow("extra member") << j("{'x':[],'appKey':'k','accessToken':'a','refreshToken':'r','expires':2}") << true;
        QTest::newRow("no expires") << j("{'appKey':'k','accessToken':'a','refreshToken':'r'}") << false;
        QTest::newRow("expires as text") << j("{'appKey':'k','accessToken':'a','refreshToken':'r','expires':'5'}") << false;
        QTest::newRow("token as number") << j("{'appKey':'k','accessToken':5,'refreshToken':'r','expires':5}") << false;
        QTest::newRow("not JSON") << QByteArray("appKey=k") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
    }

    void storedForms()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QCOMPARE(DropboxCredentials::decode(text).has_value(), read);
    }

    // RFC 7636's own example, and the shape of a fresh pair.
    void signInChallenge()
    {
        QCOMPARE(SignInChallenge::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const std::optional<SignInChallenge> a = SignInChallenge::create();
        const std::optional<SignInChallenge> b = SignInChallenge::create();
        QVERIFY(a && b);
        // SHA-256 gives 32 bytes, or 256 bits; at 6 bits a character, base64url needs 43
        // characters without padding. The verifier's 64 lie within the 43 to 128 the standard
        // allows.
        QCOMPARE(a->verifier.size(), 64);
        QCOMPARE(a->challenge.size(), 43);
        // Each sign-in needs a random verifier of its own; two equal ones would mean that the
        // values are not random.
        QVERIFY(a->verifier != b->verifier);
        static const QRegularExpression urlSafe(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
        QVERIFY(urlSafe.match(a->verifier).hasMatch());
        QVERIFY(urlSafe.match(a->challenge).hasMatch());
    }

    // What the form says is what a strict reader gets back, "+", "=", "&" and all.
    void formsReadBackExactly()
    {
        const QList<QPair<QString, QString>> fields{{QStringLiteral("code"), QStringLiteral("a+b=c&d e/f~%é")},
                                                    {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}};
        const QByteArray body = dropboxrequests::formBody(fields);
        // In a form a bare plus is read as a space. The plus therefore has to go out as %2B and
        // the space as %20, or the reader could not tell them apart.
        QVERIFY(!body.contains('+'));
        QVERIFY(!body.contains(' '));
        const std::optional<QHash<QString, QString>> read = FakeDropboxServer::decodeForm(body);
        QVERIFY(read);
        QCOMPARE(read->value(QStringLiteral("code")), QStringLiteral("a+b=c&d e/f~%é"));
        // An unescaped & inside the code would have split it and given more than the two fields.
        QCOMPARE(read->size(), 2);
    }

    void authorizePage()
    {
        const QUrl page = dropboxrequests::authorizePage(DropboxEndpoints(), QStringLiteral("abcde"), QStringLiteral("CH"));
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QCOMPARE(page.path(), QStringLiteral("/oauth2/authorize"));
        // Taken fully encoded, so that the blanks between the scopes show as %20. The query is
        // compared as one text, so the order of the parameters counts too.
        QCOMPARE(page.query(QUrl::FullyEncoded),
                 QStringLiteral("client_id=abcde&response_type=code&code_challenge=CH&code_challenge_method=S256"
                                "&token_access_type=offline&scope=files.content.write%20sharing.write%20sharing.read"));
    }

    void links_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        // A link must be https on port 443, written out or not, without a user name, on
        // dropbox.com or a host that ends in .dropbox.com. The dot matters: notdropbox.com ends in
        // the same letters and is refused.
        QTest::newRow("plain") << j("{'url':'https://www.dropbox.com/s/x/a.txt?dl=0'}") << true;
        QTest::newRow("upper-case scheme and host") << j("{'url':'HTTPS://WWW.DROPBOX.COM/s/x'}") << true;
        QTest::newRow("port 443") << j("{'url':'https://dropbox.com:443/s/x'}") << true;
        QTest::newRow("http") << j("{'url':'http://www.dropbox.com/s/x'}") << false;
        QTest::newRow("another port") << j("{'url':'https://www.dropbox.com:444/s/x'}") << false;
        QTest::newRow("user name") << j("{'url':'https://u@www.dropbox.com/s/x'}") << false;
        QTest::newRow("space") << j("{'url':'https://www.dropbox.com/s/x y'}") << false;
        QTest::newRow("line separator") << QByteArray("{\"url\":\"https://www.dropbox.com/s/x\\u2028\"}") << false;
        QTest::newRow("host ending in the name") << j("{'url':'https://notdropbox.com/s/x'}") << false;
        QTest::newRow("another host") << j("{'url':'https://dropbox.com.evil.example/s/x'}") << false;
        QTest::newRow("url a number") << j("{'url':5}") << false;
        // The address up to the slash after the host is 24 bytes, so 4,073 more make 4,097, and
        // 4,072 make 4,096, the longest accepted.
        QTest::newRow("4,097 bytes") << QByteArray(j("{'url':'https://www.dropbox.com/") + QByteArray(4073, 'a') + "\"}") << false;
        QTest::newRow("4,096 bytes") << QByteArray(j("{'url':'https://www.dropbox.com/") + QByteArray(4072, 'a') + "\"}") << true;
        QTest::newRow("folder") << j("{'url':'https://www.dropbox.com/s/x','.tag':'folder'}") << false;
        // A tag that is not text is passed over, whereas an expires that is not text, further
        // down, gets the link refused.
        QTest::newRow("tag a number") << j("{'url':'https://www.dropbox.com/s/x','.tag':3}") << true;
        // Compared with the default path /ondrel/a.txt without regard to case.
        QTest::newRow("path in another case") << j("{'url':'https://www.dropbox.com/s/x','path_lower':'/Ondrel/A.txt'}") << true;
        QTest::newRow("another path") << j("{'url':'https://www.dropbox.com/s/x','path_lower':'/ondrel/b.txt'}") << false;
        QTest::newRow("expires a number") << j("{'url':'https://www.dropbox.com/s/x','expires':4102444800}") << false;
        QTest::newRow("expires in the future, fraction")
            << j("{'url':'https://www.dropbox.com/s/x','expires':'2099-01-01T00:00:00.250Z'}") << true;
        QTest::newRow("expires in the future")
            << j("{'url':'https://www.dropbox.com/s/x','expires':'2099-01-01T00:00:00Z'}") << true;
        QTest::newRow("expired") << j("{'url':'https://www.dropbox.com/s/x','expires':'2001-01-01T00:00:00Z'}") << false;
        QTest::newRow("expires unreadable") << j("{'url':'https://www.dropbox.com/s/x','expires':'soon'}") << false;
    }

    void links()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // Fixes the present in January 2027, between the expired row of 2001 and the future rows
        // of 2099, so that the results do not depend on the day the test runs.
        const Clock::Override now(Date::fromUnix(1.8e9));
        const std::optional<QUrl> url = link(json);
        QCOMPARE(url.has_value(), accepted);
    }

    // The accepted link is exactly the text Dropbox sent.
    void linksAreNotRewritten()
    {
        const std::optional<QUrl> url = link(j("{'url':'HTTPS://www.Dropbox.com/s/AbC/a%20b.txt?dl=0'}"));
        QVERIFY(url);
        // QUrl puts the scheme and the host in lower case when it parses them. The path keeps its
        // capitals and its %20, and the query stays as it was.
        QCOMPARE(url->toString(QUrl::FullyEncoded), QStringLiteral("https://www.dropbox.com/s/AbC/a%20b.txt?dl=0"));
    }

    void uploadReplies_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path"); // empty: rejected
        // The path that comes back is in the server's spelling, not the one that was sent: it may
        // differ in case but in nothing else.
        QTest::newRow("same path") << j("{'path_lower':'/ondrel/x-a.txt','size':5}") << QStringLiteral("/ondrel/x-a.txt");
        QTest::newRow("path in another case") << j("{'path_lower':'/ONDREL/x-A.txt','size':5}") << QStringLiteral("/ONDREL/x-A.txt");
        // The size must be a JSON number equal to the bytes sent: 5 and 5.0 pass, while true, a 5
        // in quotes, 6 and 5.5 do not.
        QTest::newRow("size true") << j("{'path_lower':'/ondrel/x-a.txt','size':true}") << QString();
        QTest::newRow("size a text") << j("{'path_lower':'/ondrel/x-a.txt','size':'5'}") << QString();
        QTest::newRow("size one off") << j("{'path_lower':'/ondrel/x-a.txt','size':6}") << QString();
        QTest::newRow("size a fraction") << j("{'path_lower':'/ondrel/x-a.txt','size':5.5}") << QString();
        QTest::newRow("size as 5.0") << j("{'path_lower':'/ondrel/x-a.txt','size':5.0}") << QStringLiteral("/ondrel/x-a.txt");
        QTest::newRow("another path") << j("{'path_lower':'/ondrel/y.txt','size':5}") << QString();
        QTest::newRow("no path") << j("{'size':5}") << QString();
    }

    void uploadReplies()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        const std::optional<JsonObjectReply> object = JsonObjectReply::parse(json);
        QVERIFY(object);
        // The upload being answered went to this path with 5 bytes; both are what the reply is
        // held against.
        const std::optional<QString> got = dropboxreplies::uploadedPath(object->object(), u"/Ondrel/X-a.txt", 5);
        // A refused reply gives no value, which value_or() turns into the empty path that stands
        // for a refusal in the table.
        QCOMPARE(got.value_or(QString()), path);
    }

    void headerIsSevenBitASCII()
    {
        json::JsonValue argument = json::JsonValue::object();
        argument.set("path", QStringLiteral("/Ondrel/café 😀\u007F/x"));
        argument.set("mute", true);
        // The text must match exactly: the members keep the order in which they were set, and each
        // slash has a backslash before it.
        QCOMPARE(dropboxreplies::headerJSON(argument),
                 j("{'path':'\\/Ondrel\\/caf\\u00e9 \\ud83d\\ude00\\u007f\\/x','mute':true}"));
    }
};

ONDREL_TEST(TestDropboxRules)
#include "TestDropboxRules.moc"
