#include "TestRegistry.h"

#include "logic/ClipLogic.h"

#include <QtTest>

using namespace ondrel;

class TestSensitiveText : public QObject {
    Q_OBJECT
private slots:
    void sensitive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flagged");

        // Private keys: the complete begin marker of any private-key label.
        QTest::newRow("key plain") << QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIE...") << true;
        QTest::newRow("key RSA") << QStringLiteral("x\n-----BEGIN RSA PRIVATE KEY-----\n") << true;
        QTest::newRow("key EC") << QStringLiteral("-----BEGIN EC PRIVATE KEY-----") << true;
        QTest::newRow("key OpenSSH") << QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----") << true;
        QTest::newRow("key encrypted") << QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----") << true;
        QTest::newRow("key CR LF lines") << QStringLiteral("-----BEGIN DSA PRIVATE KEY-----\r\nAAAA\r\n") << true;
        QTest::newRow("near: public key") << QStringLiteral("-----BEGIN PUBLIC KEY-----") << false;
        QTest::newRow("near: certificate") << QStringLiteral("-----BEGIN CERTIFICATE-----") << false;
        QTest::newRow("near: no trailing hyphens") << QStringLiteral("-----BEGIN RSA PRIVATE KEY") << false;
        QTest::newRow("near: no hyphens") << QStringLiteral("BEGIN RSA PRIVATE KEY") << false;
        QTest::newRow("near: lower case") << QStringLiteral("-----begin private key-----") << false;

        // Secret assignments, any case, no word boundary needed before the keyword.
        QTest::newRow("password in capitals, spaced") << QStringLiteral("PASSWORD = hunter2") << true;
        QTest::newRow("passwd colon") << QStringLiteral("passwd:abc") << true;
        QTest::newRow("api_key") << QStringLiteral("api_key=xyz") << true;
        QTest::newRow("api-key") << QStringLiteral("Api-Key: xyz") << true;
        QTest::newRow("apikey") << QStringLiteral("APIKEY=1") << true;
        QTest::newRow("secret") << QStringLiteral("client secret: s3cr3t") << true;
        QTest::newRow("access token") << QStringLiteral("access_token=abc") << true;
        QTest::newRow("accesstoken") << QStringLiteral("AccessToken:abc") << true;
        QTest::newRow("access-token") << QStringLiteral("access-token = abc") << true;
        QTest::newRow("keyword ends a longer word") << QStringLiteral("DB_PASSWORD=abc") << true;
        QTest::newRow("value on the next line") << QStringLiteral("password:\r\n  hunter2") << true;
        QTest::newRow("no-break space before value") << QStringLiteral("secret=\u00a0x") << true;
        QTest::newRow("near: keyword and sign only") << QStringLiteral("password =") << false;
        QTest::newRow("near: keyword, sign and blanks") << QStringLiteral("password:   \n ") << false;
        QTest::newRow("near: plural keyword") << QStringLiteral("passwords: see the manual") << false;
        QTest::newRow("near: no sign") << QStringLiteral("my password is long") << false;
        QTest::newRow("near: api key with space") << QStringLiteral("api key: abc") << false;

        // Service tokens.
        QTest::newRow("AI secret key") << QStringLiteral("key sk-abcdefghijklmnop1234 here") << true;
        QTest::newRow("personal access token") << QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789") << true;
        QTest::newRow("OAuth token") << QStringLiteral("gho_ABCDEFGHIJKLMNOP") << true;
        QTest::newRow("bot token") << QStringLiteral("xoxb-123456789012-abcdefghij") << true;
        QTest::newRow("user token") << QStringLiteral("(xoxp-1234567890123456)") << true;
        QTest::newRow("near: 15 characters") << QStringLiteral("sk-abcdefghijklmno") << false;
        QTest::newRow("near: prefix inside a word") << QStringLiteral("task-abcdefghijklmnop1234") << false;
        QTest::newRow("near: unknown prefix") << QStringLiteral("pk-abcdefghijklmnop1234") << false;
        QTest::newRow("near: letter after the run") << QStringLiteral("sk-abcdefghijklmnop\u00e9") << false;

        // One-time codes: the whole text.
        QTest::newRow("six digits") << QStringLiteral("123456") << true;
        QTest::newRow("near: seven digits") << QStringLiteral("1234567") << false;
        QTest::newRow("near: five digits") << QStringLiteral("12345") << false;
        QTest::newRow("near: space before") << QStringLiteral(" 123456") << false;
        QTest::newRow("near: pairs") << QStringLiteral("12 34 56") << false;
        QTest::newRow("near: trailing line feed") << QStringLiteral("123456\n") << false;
        QTest::newRow("near: trailing CR LF") << QStringLiteral("123456\r\n") << false;
        QTest::newRow("near: in a sentence") << QStringLiteral("Your code is 123456") << false;

        // Payment cards.
        QTest::newRow("card spaced") << QStringLiteral("4111 1111 1111 1111") << true;
        QTest::newRow("card hyphens") << QStringLiteral("4111-1111-1111-1111") << true;
        QTest::newRow("card after words") << QStringLiteral("my card is 4111 1111 1111 1111.") << true;
        QTest::newRow("card digits only") << QStringLiteral("5555555555554444") << true;
        QTest::newRow("card 15 digits") << QStringLiteral("3782 822463 10005") << true;
        QTest::newRow("second candidate passes")
            << QStringLiteral("ref 4111 1111 1111 1112, card 4111 1111 1111 1111") << true;
        QTest::newRow("near: Luhn fails") << QStringLiteral("4111 1111 1111 1112") << false;
        QTest::newRow("near: sixteen zeros") << QStringLiteral("0000000000000000") << false;
        QTest::newRow("near: two spaces between groups") << QStringLiteral("4111 1111  1111 1111") << false;
        QTest::newRow("near: twelve digits") << QStringLiteral("4111 1111 1111") << false;
        QTest::newRow("near: letter right after") << QStringLiteral("4111111111111111x") << false;
        QTest::newRow("near: mixed separators twice")
            << QStringLiteral("4111 -1111 1111 1111") << false;

        QTest::newRow("plain text") << QStringLiteral("Meeting at 10:30 in room 4") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void sensitive()
    {
        QFETCH(QString, text);
        QFETCH(bool, flagged);
        QCOMPARE(ClipLogic::sensitive(text), flagged);
    }
};

ONDREL_TEST(TestSensitiveText)
#include "TestSensitiveText.moc"
