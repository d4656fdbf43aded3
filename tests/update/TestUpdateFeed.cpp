/*
 * Tests how a raw feed becomes an update manifest, along with the small rules around it: strict
 * Base64, version order and the settings that allow automatic checks. For the manifest rules,
 * manifest() builds a valid payload with chosen fields changed, and a fresh key signs the result,
 * so the signature holds and the changed field alone decides. The signature test turns this round:
 * the payload stays valid and the signed document is altered, or signed by another key. Both go
 * through readFeed, which returns a manifest or throws.
 */
#include "TestRegistry.h"

#include "ReleaseSigning.h"
#include "net/IntegrationError.h"
#include "update/UpdateFeed.h"
#include "util/Errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::update;

namespace {

const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Builds a payload that passes every rule, then lays changes over it. insert replaces the value
// under a known key and may change its type, which is how version becomes the number 2 in one row.
QByteArray manifest(const QJsonObject &changes)
{
    QJsonObject object{{QStringLiteral("version"), QStringLiteral("1.2.0")},
                       {QStringLiteral("download"), QStringLiteral("https://updates.example.org/Ondrel-1.2.0.zip")},
                       {QStringLiteral("sha256"), kDigest},
                       {QStringLiteral("teamID"), QStringLiteral("ONDREL")}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The download in manifest() has the same host as this address. Changing one without the other
// would make the good rows fail as the other host row does.
const QUrl kFeed(QStringLiteral("https://updates.example.org/feed.json"));

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT

private slots:
    void base64IsDecodedStrictly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("padded") << QByteArray("YQ==") << true << QByteArray("a");
        QTest::newRow("one pad") << QByteArray("YWI=") << true << QByteArray("ab");
        // The characters stand for 62, 63, 62, 63. As bits that is 111110 111111 111110 111111,
        // which regroups into the bytes fb, ff and bf.
        QTest::newRow("plus and slash") << QByteArray("+/+/") << true << QByteArray::fromHex("fbffbf");
        QTest::newRow("padding left out") << QByteArray("YQ") << false << QByteArray();
        // QByteArray::fromBase64 skips characters it does not know by default, so this row and the
        // next two would decode to abc there. Here they have to be refused.
        QTest::newRow("line break inside") << QByteArray("YW\nJj") << false << QByteArray();
        QTest::newRow("blank inside") << QByteArray("YW Jj") << false << QByteArray();
        QTest::newRow("trailing line break") << QByteArray("YWJj\n") << false << QByteArray();
        QTest::newRow("url alphabet") << QByteArray("-_-_") << false << QByteArray();
        // Eight characters are a whole number of groups of four, so a check of the length would
        // let this pass. Padding may end the last group but not an earlier one.
        QTest::newRow("padding in the middle") << QByteArray("YQ==YQ==") << false << QByteArray();
        QTest::newRow("three pads") << QByteArray("Y===") << false << QByteArray();
    }
    void base64IsDecodedStrictly()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = strictBase64(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }

    void versionsCompareByNumbers_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Compared as text, 1.10 would come before 1.9, because 1 sorts before 9. Taken as
        // numbers, 10 is greater than 9.
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
        QTest::newRow("1.2.0 > 1.2") << "1.2.0" << "1.2" << 1;
        QTest::newRow("equal") << "1.2" << "1.2" << 0;
        QTest::newRow("against the default") << "0.1.0" << "0.1.0" << 0;
        QTest::newRow("older") << "0.0.9" << "0.1.0" << -1;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        // Both second parts overflow a signed 64-bit integer, so the order cannot come from
        // converting them to one.
        QTest::newRow("huge numbers") << "1.100000000000000000000" << "1.99999999999999999999" << 1;
        QTest::newRow("letters one by one") << "1.2b" << "1.2a" << 1;
    }
    void versionsCompareByNumbers()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        // The result is exactly -1, 0 or 1, and swapping the arguments must flip its sign. Each
        // row thus tests both directions.
        QCOMPARE(compareVersions(b, a), -order);
    }

    void automaticChecksNeedAFullConfiguration_data()
    {
        // 32 equal bytes are enough to be allowed, and 31 are not, so the key is judged here by
        // its form and length. Nothing is signed with it.
        const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("all there") << true << "https://u.example.org/f.json" << key << true;
        QTest::newRow("onboarding not done") << false << "https://u.example.org/f.json" << key << false;
        QTest::newRow("http") << true << "http://u.example.org/f.json" << key << false;
        QTest::newRow("HTTPS in capitals") << true << "HTTPS://u.example.org/f.json" << key << true;
        QTest::newRow("no host") << true << "https:///f.json" << key << false;
        QTest::newRow("user name") << true << "https://me@u.example.org/f.json" << key << false;
        QTest::newRow("password") << true << "https://me:pw@u.example.org/f.json" << key << false;
        QTest::newRow("key of 31 bytes") << true << "https://u.example.org/f.json"
                                         << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << false;
        QTest::newRow("no key") << true << "https://u.example.org/f.json" << QString() << false;
        QTest::newRow("no feed") << true << QString() << key << false;
    }
    void automaticChecksNeedAFullConfiguration()
    {
        QFETCH(bool, onboarded);
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(bool, allowed);
        QCOMPARE(automaticUpdatesAllowed(onboarded, feed, key), allowed);
    }

    // The manifest is read from the signed bytes only, and must follow every rule.
    void feedsAreVerifiedBeforeTheManifestIsRead_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("failure"); // empty: accepted
        // Two texts tell two kinds of failure apart. A payload that is no JSON, or has a field of
        // the wrong type, can't be read; one that reads well but breaks a rule, such as a digest
        // of 63 digits, is an invalid response.
        const QString invalid = IntegrationError::invalidResponse().description();
        QTest::newRow("good") << manifest({}) << QString();
        QTest::newRow("upper-case digest")
            << manifest({{QStringLiteral("sha256"), kDigest.toUpper()}}) << QString();
        QTest::newRow("http download")
            << manifest({{QStringLiteral("download"), QStringLiteral("http://updates.example.org/x.zip")}}) << invalid;
        QTest::newRow("other host")
            << manifest({{QStringLiteral("download"), QStringLiteral("https://elsewhere.example.org/x.zip")}}) << invalid;
        QTest::newRow("63 digits") << manifest({{QStringLiteral("sha256"), kDigest.left(63)}}) << invalid;
        QTest::newRow("65 digits") << manifest({{QStringLiteral("sha256"), kDigest + u'0'}}) << invalid;
        // U+FF10 is a zero to Unicode, though not an ASCII digit. It brings the text to 64
        // characters, so the length is right and the digits themselves must be checked.
        QTest::newRow("full-width digit")
            << manifest({{QStringLiteral("sha256"), kDigest.left(63) + QChar(0xFF10)}}) << invalid;
        QTest::newRow("empty version") << manifest({{QStringLiteral("version"), QString()}}) << invalid;
        QTest::newRow("empty team") << manifest({{QStringLiteral("teamID"), QString()}}) << invalid;
        QTest::newRow("version a number")
            << manifest({{QStringLiteral("version"), 2}}) << QStringLiteral("The update manifest couldn’t be read.");
        QTest::newRow("not JSON") << QByteArray("{") << QStringLiteral("The update manifest couldn’t be read.");
    }
    void feedsAreVerifiedBeforeTheManifestIsRead()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, failure);
        const release::ReleaseKey key = release::ReleaseKey::generate();
        try {
            const UpdateManifest read = readFeed(release::feedDocument(payload, key), kFeed, key.publicKey());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(read.version, QStringLiteral("1.2.0"));
            QCOMPARE(read.teamID, QStringLiteral("ONDREL"));
        } catch (const Error &error) {
            QCOMPARE(error.description(), failure);
        }
    }

    void signatureFaultsAreRefused_data()
    {
        // The number picks the case in the switch of the test below, so rows and cases have to be
        // kept in step.
        QTest::addColumn<int>("fault");
        QTest::newRow("payload re-encoded") << 0;
        QTest::newRow("line break in the payload") << 1;
        QTest::newRow("another key signed") << 2;
        QTest::newRow("signature cut short") << 3;
    }
    void signatureFaultsAreRefused()
    {
        QFETCH(int, fault);
        const release::ReleaseKey key = release::ReleaseKey::generate();
        const QByteArray payload = manifest({});
        QJsonObject feed = QJsonDocument::fromJson(release::feedDocument(payload, key)).object();
        switch (fault) {
        case 0: {
            // The same meaning in other bytes, under the first encoding's signature.
            const QByteArray spaced = QJsonDocument::fromJson(payload).toJson(QJsonDocument::Indented);
            feed.insert(QStringLiteral("payload"), QString::fromLatin1(spaced.toBase64()));
            break;
        }
        case 1: {
            QString text = feed.value(QStringLiteral("payload")).toString();
            // Position 8 lies between two groups of four, so a decoder that skips line breaks
            // would get the signed bytes back and the signature would hold. Strict decoding is
            // what refuses this feed, with the same text as a wrong signature.
            text.insert(8, u'\n');
            feed.insert(QStringLiteral("payload"), text);
            break;
        }
        case 2:
            feed = QJsonDocument::fromJson(release::feedDocument(payload, release::ReleaseKey::generate())).object();
            break;
        case 3:
            // The signature is decoded, cut to 63 bytes and encoded again. 63 bytes make 84
            // characters without padding, which is valid Base64, so the refusal is due to the
            // length of the signature and not to its encoding.
            feed.insert(QStringLiteral("signature"),
                        QString::fromLatin1(QByteArray::fromBase64(feed.value(QStringLiteral("signature")).toString().toLatin1())
                                                .left(63)
                                                .toBase64()));
            break;
        }
        try {
            readFeed(QJsonDocument(feed).toJson(), kFeed, key.publicKey());
            QFAIL("accepted");
        } catch (const IntegrationError &error) {
            QCOMPARE(error.description(), signatureFailedText());
        }
    }
};

ONDREL_TEST(TestUpdateFeed)
#include "TestUpdateFeed.moc"
