/*
 * Exercises the sealed backup format end to end: sealing, opening, the password rule, the size
 * limits and the errors that opening and sealing report. Two fixtures anchor the format, a plain
 * backup and the same backup sealed with the fixed salt, nonce and password built here, so a
 * change to the byte layout or the key derivation breaks the comparison. Error tests pass a call
 * as a lambda to encryptionErrorOf and compare the returned code as an int, which also lets the
 * codes travel through test data columns.
 */
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "archive/ArchiveEncryption.h"
#include "archive/LibraryArchive.h"
#include "util/Errors.h"

#include <QtTest>

#include <functional>

using namespace ondrel;
using EncCode = ArchiveEncryptionError::Code;

namespace {

// The golden fixture is sealed with this password, so changing it here makes the fixture
// unreadable.
const QString kPassword = QStringLiteral("correct horse battery staple");

// The code of the ArchiveEncryptionError f throws; -1 when it throws nothing.
int encryptionErrorOf(const std::function<void()> &f)
{
    // Another exception type, such as FileError, passes through to the test instead of being
    // turned into a code.
    try {
        f();
    } catch (const ArchiveEncryptionError &e) {
        return int(e.code());
    }
    return -1;
}

// Bytes 0x00 to 0x0F, 16 in number. They must equal bytes 14 to 29 of the golden file.
QByteArray goldenSalt()
{
    QByteArray s;
    for (int i = 0; i < 16; ++i)
        s.append(char(i));
    return s;
}

// Bytes 0xA0 to 0xAB, 12 in number, equal to bytes 30 to 41 of the golden file. The range does not
// overlap the salt's, so swapping the two shows up.
QByteArray goldenNonce()
{
    QByteArray n;
    for (int i = 0xA0; i < 0xAC; ++i)
        n.append(char(i));
    return n;
}

QString repeated(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot with the same name plus _data first to
// fill its rows.
class TestArchiveEnvelope : public QObject {
    Q_OBJECT
private slots:
    // A file sealed by an independent implementation with a known salt and nonce opens to
    // the plain backup, and sealing that backup again gives the very same bytes.
    void goldenFileRoundTrips()
    {
        const QByteArray sealed = test::readFixture(QStringLiteral("archive/golden-sealed.ondrel"));
        const QByteArray plain = test::readFixture(QStringLiteral("archive/golden-plain.json"));
        QVERIFY(ArchiveEncryption::isEncrypted(sealed));
        // The overhead is 14 bytes of header, 16 of salt, 12 of nonce and 16 of tag, 58 together.
        // The ciphertext is as long as the plaintext.
        QCOMPARE(sealed.size(), plain.size() + 58);

        QCOMPARE(ArchiveEncryption::decrypt(sealed, kPassword), plain);
        QCOMPARE(ArchiveEncryption::encryptWithSaltAndNonce(plain, kPassword, goldenSalt(), goldenNonce()), sealed);

        const LibraryArchive archive = LibraryArchive::decode(plain);
        // A failed QCOMPARE returns from the test, so first() below is not reached on an empty
        // list.
        QCOMPARE(archive.library.clips.size(), 1);
        QCOMPARE(archive.assets.value(archive.library.clips.first().assetPaths.first()),
                 QByteArray("\x89PNG\r\n\x1a\ngolden"));
    }

    void emptyPlaintextSealsTo58Bytes()
    {
        const QByteArray sealed = ArchiveEncryption::encrypt(QByteArray(), kPassword);
        QCOMPARE(sealed.size(), 58);
        // The length 14 is passed because the header holds a zero byte. Without it QByteArray
        // would stop after 10 bytes, the nine letters and \x01.
        QCOMPARE(sealed.left(14), QByteArray("ONDRELENC\x01\x00\x09\x27\xC0", 14));
        QCOMPARE(ArchiveEncryption::decrypt(sealed, kPassword), QByteArray());
    }

    // Salt and nonce must be fresh for each call. Each slice is compared by itself, since whole
    // envelopes would already differ if just one of the two were random.
    void sealsOfTheSameInputDiffer()
    {
        const QByteArray plain("{\"version\":1}");
        const QByteArray a = ArchiveEncryption::encrypt(plain, kPassword);
        const QByteArray b = ArchiveEncryption::encrypt(plain, kPassword);
        QVERIFY(a.mid(14, 16) != b.mid(14, 16)); // salt
        QVERIFY(a.mid(30, 12) != b.mid(30, 12)); // nonce
        QVERIFY(a.mid(42) != b.mid(42));         // ciphertext and tag
        QCOMPARE(ArchiveEncryption::decrypt(b, kPassword), plain);
    }

    // The lower bound is 8 characters as a reader sees them and the upper bound is 1,024 bytes of
    // UTF-8. The rows are picked so that counting in another unit gives the wrong answer: 7 emoji
    // are 14 UTF-16 units and 28 bytes, yet too short.
    void passwordRule_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("8 emoji (32 bytes)") << repeated(emoji, 8) << true;
        QTest::newRow("7 emoji") << repeated(emoji, 7) << false;
        QTest::newRow("8 ASCII") << QStringLiteral("abcdefgh") << true;
        QTest::newRow("7 ASCII") << QStringLiteral("abcdefg") << false;
        QTest::newRow("empty") << QString() << false;
        // e + combining acute: 14 code units, 7 characters.
        QTest::newRow("7 decomposed accents") << repeated(QStringLiteral("e\u0301"), 7) << false;
        // Four CR LF pairs and three letters are 11 code units but 4 + 3 = 7 characters, one too
        // few.
        QTest::newRow("CR LF pairs count once") << repeated(QStringLiteral("\r\n"), 4) + QStringLiteral("abc") << false;
        QTest::newRow("1,024 ASCII") << QString(1024, u'x') << true;
        QTest::newRow("1,025 ASCII") << QString(1025, u'x') << false;
        // 257 characters would fit a limit of 1,024 characters, but at 4 bytes each they exceed
        // the byte limit.
        QTest::newRow("257 emoji (1,028 bytes)") << repeated(emoji, 257) << false;
    }

    void passwordRule()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QCOMPARE(ArchiveEncryption::isAcceptablePassword(password), accepted);
        // Sealing and opening must both apply the rule. The golden file is intact, so the only
        // thing wrong with the second call is the password.
        if (!accepted) {
            QCOMPARE(encryptionErrorOf([&] { ArchiveEncryption::encrypt("x", password); }), int(EncCode::invalidPassword));
            const QByteArray sealed = test::readFixture(QStringLiteral("archive/golden-sealed.ondrel"));
            QCOMPARE(encryptionErrorOf([&] { ArchiveEncryption::decrypt(sealed, password); }),
                     int(EncCode::invalidPassword));
        }
    }

    void multiBytePasswordRoundTrips()
    {
        const QString password = repeated(QString::fromUtf8("\xF0\x9F\x94\x91"), 8);
        const QByteArray plain("secret library");
        QCOMPARE(ArchiveEncryption::decrypt(ArchiveEncryption::encrypt(plain, password), password), plain);
    }

    // The rows fix the order of the checks in decrypt: structure, then whether a password was
    // given, then the password rule, then authentication. Reordering them changes which message a
    // user gets.
    void openingErrors_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QVariant>("password"); // invalid QVariant: no password
        QTest::addColumn<int>("code");
        const QByteArray golden = test::readFixture(QStringLiteral("archive/golden-sealed.ondrel"));
        QTest::newRow("no password") << golden << QVariant() << int(EncCode::passwordRequired);
        QTest::newRow("7-character password") << golden << QVariant(QStringLiteral("1234567")) << int(EncCode::invalidPassword);
        // Eight characters satisfy the rule, so this password gets as far as authentication and
        // fails there.
        QTest::newRow("wrong 8-character password") << golden << QVariant(QStringLiteral("12345678"))
                                                    << int(EncCode::authenticationFailed);
        // 58 bytes is the size of a sealed empty plaintext, so 57 cannot hold a full envelope even
        // with the right header.
        QTest::newRow("57 bytes with the magic") << golden.left(57) << QVariant(kPassword) << int(EncCode::invalidEnvelope);
        QTest::newRow("no magic") << QByteArray("{\"version\":1}") << QVariant(kPassword) << int(EncCode::invalidEnvelope);
        // Structure is checked before the password is asked for.
        QTest::newRow("57 bytes, no password") << golden.left(57) << QVariant() << int(EncCode::invalidEnvelope);
    }

    void openingErrors()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QVariant, password);
        QFETCH(int, code);
        // An absent password and an empty one are different inputs: nullopt asks for a password,
        // while an empty string breaks the password rule.
        const std::optional<QString> pw = password.isValid() ? std::optional<QString>(password.toString()) : std::nullopt;
        QCOMPARE(encryptionErrorOf([&] { ArchiveEncryption::decrypt(envelope, pw); }), code);
    }

    void sentences()
    {
        QCOMPARE(ArchiveEncryptionError(EncCode::authenticationFailed).description(),
                 QStringLiteral("The password is incorrect, or the encrypted backup was changed or damaged."));
        QCOMPARE(ArchiveEncryptionError(EncCode::passwordRequired).description(),
                 QStringLiteral("Enter the password used to encrypt this backup."));
        // A sealing failure speaks of the export, not of a damaged backup.
        QCOMPARE(encryptionErrorOf([] {
                     // The salt is one byte short of 16 while the nonce and password are valid, so
                     // the salt alone causes the failure.
                     ArchiveEncryption::encryptWithSaltAndNonce("x", kPassword, QByteArray(15, 'a'), goldenNonce());
                 }),
                 int(EncCode::encryptionFailed));
        QVERIFY(!ArchiveEncryptionError(EncCode::encryptionFailed).description().contains(QStringLiteral("damaged")));
    }

    // The largest plaintext still seals, to exactly the largest envelope. With one more byte both
    // the size and the password are wrong, and the FileError shows that size is checked first. An
    // ArchiveEncryptionError would not match the catch and would fail the test.
    void oversizedPlaintextIsRefusedBeforeThePassword()
    {
        QByteArray big(ArchiveEncryption::maxPlaintextBytes, 'x');
        QCOMPARE(ArchiveEncryption::encrypt(big, kPassword).size(), ArchiveEncryption::maxEnvelopeBytes);
        big.append('x');
        try {
            ArchiveEncryption::encrypt(big, QStringLiteral("short"));
            QFAIL("sealed an oversized plaintext");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileReadTooLarge);
        }
    }

    void oversizedEnvelopeIsRefused()
    {
        QByteArray big(ArchiveEncryption::maxEnvelopeBytes + 1, '\0');
        // Replacing 14 bytes with 14 keeps the size one above the maximum. With a proper header in
        // place, the expected invalidEnvelope has to come from the size; an attempt to open the
        // zeros would report authenticationFailed.
        big.replace(0, 14, QByteArray("ONDRELENC\x01\x00\x09\x27\xC0", 14));
        QCOMPARE(encryptionErrorOf([&] { ArchiveEncryption::decrypt(big, kPassword); }), int(EncCode::invalidEnvelope));
    }
};

ONDREL_TEST(TestArchiveEnvelope)
#include "TestArchiveEnvelope.moc"
