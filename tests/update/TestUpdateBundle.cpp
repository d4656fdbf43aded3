/*
 * Tests the checks an update passes: the paths listed in its archive, the signed list of a
 * bundle's files, the match between a receipt and the running bundle, and the health file written
 * after a relaunch. Each slot ending in _data fills a table of rows for the slot of the same name.
 * The two tests that need files build a valid tree in a fresh temporary folder, apply the fault
 * the row names and then call the code under test. A refusal can thus be traced to that one fault,
 * and rows that expect success show that the setup itself is sound.
 */
#include "TestRegistry.h"

#include "UpdateFixtures.h"
#include "net/IntegrationError.h"
#include "update/BundleSignature.h"
#include "update/UpdatePreparation.h"
#include "update/UpdateReceipt.h"
#include "util/Uuid.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::update;

class TestUpdateBundle : public QObject {
    Q_OBJECT

private slots:
    void archiveListingsRefuseUnsafePaths_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("safe");
        QTest::newRow("ordinary") << "Ondrel/\nOndrel/bin/\nOndrel/bin/ondrel\n" << true;
        QTest::newRow("absolute") << "Ondrel/bin/ondrel\n/etc/passwd\n" << false;
        QTest::newRow("dot-dot first") << "../x\n" << false;
        QTest::newRow("dot-dot inside") << "a/../b\n" << false;
        QTest::newRow("dot-dot last") << "Ondrel/..\n" << false;
        // Two dots count only as a whole path segment. a..b, ..x and y.. merely contain them, so
        // they pass, while Ondrel/.. in the row above does not.
        QTest::newRow("dots beside letters") << "a..b\nOndrel/..x/y..\n" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only line feeds") << "\n\n" << true;
        // Ondrel/lib has no closing slash, so it is not listed as a folder, and still the next
        // entry lies beneath it. If lib were unpacked as a link, evil would be written wherever
        // that link points.
        QTest::newRow("link written through") << "Ondrel/lib\nOndrel/lib/evil\n" << false;
    }
    void archiveListingsRefuseUnsafePaths()
    {
        QFETCH(QString, listing);
        QFETCH(bool, safe);
        try {
            UpdatePreparation::checkListing(listing);
            QVERIFY(safe);
        } catch (const IntegrationError &error) {
            QVERIFY(!safe);
            QCOMPARE(error.description(), UpdatePreparation::unsafePathsText());
        }
    }

    // The bundle must be exactly what the signed list names.
    void signedFileListsMatchTheTree_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text"); // empty: verified
        // The refused rows all expect this one text, so a row proves that the bundle is refused,
        // not which step refused it. A new fault should therefore leave everything else in order.
        const QString failed = BundleSignature::failedText();
        QTest::newRow("untouched") << "" << QString();
        QTest::newRow("extra file") << "extra" << failed;
        QTest::newRow("missing file") << "missing" << failed;
        QTest::newRow("other mode") << "mode" << failed;
        QTest::newRow("one byte changed, same size") << "byte" << failed;
        QTest::newRow("link out of the bundle") << "link out" << failed;
        QTest::newRow("absolute link") << "absolute link" << failed;
        // d -> . and e -> d/..: e's own text stays inside, but d is the top, so e leaves it.
        QTest::newRow("link out through a link") << "chain out" << failed;
        // A link through a link to a folder, and a link to a link, that stay inside.
        QTest::newRow("links through links inside") << "chain inside" << QString();
        QTest::newRow("links in a loop") << "loop" << failed;
        QTest::newRow("edited list") << "list" << failed;
        QTest::newRow("other team") << "team" << failed;
        QTest::newRow("team not set") << "not set" << failed;
        QTest::newRow("other key") << "key" << failed;
    }
    void signedFileListsMatchTheTree()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Ondrel"));
        makeBundle(root, QStringLiteral("1.0"));
        const release::ReleaseKey key = release::ReleaseKey::generate();
        QString team = QStringLiteral("ONDREL");
        QByteArray publicKey = key.publicKey();
        if (fault == QLatin1String("link out") || fault == QLatin1String("absolute link")) {
            // Signed as it stands: the list alone does not make a link safe.
            QVERIFY(QFile::remove(root + QStringLiteral("/README")));
            // A relative target is resolved from the folder that holds the link: from Ondrel, the
            // first .. reaches the temporary folder and the second leaves that too.
            QCOMPARE(::symlink(fault == QLatin1String("link out") ? "../../outside" : "/etc/passwd",
                               QFile::encodeName(root + QStringLiteral("/README")).constData()),
                     0);
        }
        const auto link = [&root](const char *target, const char *path) {
            return ::symlink(target, QFile::encodeName(root + u'/' + QLatin1String(path)).constData());
        };
        if (fault == QLatin1String("chain out")) {
            QCOMPARE(link(".", "d"), 0);
            QCOMPARE(link("d/..", "e"), 0);
        } else if (fault == QLatin1String("chain inside")) {
            // bin/d leads to share. Read step by step, e goes through bin/d to share, up to the
            // top and down again to share/readme.txt. Cancelling d/.. as mere text would give
            // bin/share/readme.txt instead, so links have to be followed before a .. is applied.
            // bin/f passes through the link bin/d, and g points at README, itself a link.
            QCOMPARE(link("../share", "bin/d"), 0);
            QCOMPARE(link("bin/d/../share/readme.txt", "e"), 0);
            QCOMPARE(link("d/readme.txt", "bin/f"), 0);
            QCOMPARE(link("README", "g"), 0);
        } else if (fault == QLatin1String("loop")) {
            // Following a gives b, then a again, so whatever resolves links must be able to stop.
            // symlink does not mind that b is not there yet.
            QCOMPARE(link("b", "a"), 0);
            QCOMPARE(link("a", "b"), 0);
        }
        // Set before signing, so the bundle and the caller name the same team and the signature
        // fits. The refusal then comes from the value itself and not from a mismatch.
        if (fault == QLatin1String("not set"))
            team = QStringLiteral("not set");
        release::signBundle(root, team, key);

        // The changes from here on come after signing. The byte row keeps the length of
        // readme.txt, so a check of sizes would miss it, and the mode row leaves the contents
        // alone, so a digest of the bytes would miss that. The signed list has to cover contents
        // and mode.
        if (fault == QLatin1String("extra"))
            writeFile(root + QStringLiteral("/bin/helper"), "x");
        else if (fault == QLatin1String("missing"))
            QVERIFY(QFile::remove(root + QStringLiteral("/share/readme.txt")));
        else if (fault == QLatin1String("mode"))
            QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/share/readme.txt")).constData(), 0755), 0);
        else if (fault == QLatin1String("byte"))
            writeFile(root + QStringLiteral("/share/readme.txt"), "hellO");
        else if (fault == QLatin1String("list")) {
            // A list naming the changed file, under the old signature.
            writeFile(root + QStringLiteral("/share/readme.txt"), "changed");
            // signature.json is read, given a new list and written back with its other fields as
            // they were. The new list fits the changed tree, so comparing files finds no
            // difference, and the old signature over the list is what gives it away.
            QFile file(root + QStringLiteral("/signature.json"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject signature = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            signature.insert(QStringLiteral("list"),
                             QString::fromLatin1(BundleSignature::describe(root, team).toBase64()));
            writeFile(root + QStringLiteral("/signature.json"), QJsonDocument(signature).toJson());
        } else if (fault == QLatin1String("team"))
            team = QStringLiteral("SOMEONE");
        else if (fault == QLatin1String("key"))
            publicKey = release::ReleaseKey::generate().publicKey();

        try {
            BundleSignature::verify(root, publicKey, team);
            QVERIFY2(text.isEmpty(), "verified");
        } catch (const IntegrationError &error) {
            QCOMPARE(error.description(), text);
        }
    }

    void receiptsMatchOnlyTheirOwnBundle_data()
    {
        const QString nonce = uuidText(newUuid());
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QString>("currentPath");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("matches");
        QTest::newRow("its own") << nonce << "/opt/x/Ondrel" << "1.1" << "/opt/x/Ondrel" << true;
        // Cleaning drops the . and lets y/.. cancel out, which leaves /opt/x/Ondrel. The running
        // path is compared in that form, not as raw text.
        QTest::newRow("running path made clean") << nonce << "/opt/x/Ondrel" << "1.1" << "/opt/x/./y/../Ondrel" << true;
        QTest::newRow("lower-case nonce") << nonce.toLower() << "/opt/x/Ondrel" << "1.1" << "/opt/x/Ondrel" << false;
        QTest::newRow("not a uuid") << "nonce" << "/opt/x/Ondrel" << "1.1" << "/opt/x/Ondrel" << false;
        QTest::newRow("other version") << nonce << "/opt/x/Ondrel" << "1.2" << "/opt/x/Ondrel" << false;
        QTest::newRow("another copy") << nonce << "/opt/y/Ondrel" << "1.1" << "/opt/x/Ondrel" << false;
        // Both paths are equal here, so a comparison alone would pass; the refusal comes from the
        // path not being absolute.
        QTest::newRow("relative") << nonce << "x/Ondrel" << "1.1" << "x/Ondrel" << false;
    }
    void receiptsMatchOnlyTheirOwnBundle()
    {
        QFETCH(QString, nonce);
        QFETCH(QString, currentPath);
        QFETCH(QString, version);
        QFETCH(QString, running);
        QFETCH(bool, matches);
        const UpdateReceipt receipt{nonce, currentPath, version};
        QCOMPARE(receipt.matches(running, QStringLiteral("1.1")), matches);
        // Checked for refused rows too: fromJson gives back even the text "nonce", which is no
        // UUID, so the form of the nonce is judged by matches and not while parsing.
        QCOMPARE(UpdateReceipt::fromJson(receipt.toJson())->nonce, nonce);
    }

    // The relaunched bundle confirms only a transaction that is plainly its own.
    void healthIsAcknowledgedOnlyForItsOwnTransaction_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("written");
        QTest::newRow("healthy") << "" << true;
        QTest::newRow("library needs recovery") << "unhealthy" << false;
        QTest::newRow("process id 0") << "pid" << false;
        QTest::newRow("no receipt") << "no receipt" << false;
        QTest::newRow("receipt of 16,385 bytes") << "big" << false;
        QTest::newRow("link at the receipt") << "receipt link" << false;
        QTest::newRow("folder at the receipt") << "receipt folder" << false;
        QTest::newRow("link at the health path") << "health link" << false;
        QTest::newRow("old health file replaced") << "old health" << true;
        QTest::newRow("backup gone") << "no backup" << false;
        QTest::newRow("backup of another app") << "other backup" << false;
        QTest::newRow("another version runs") << "version" << false;
    }
    void healthIsAcknowledgedOnlyForItsOwnTransaction()
    {
        QFETCH(QString, fault);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString apps = dir.filePath(QStringLiteral("apps"));
        const QString current = apps + QStringLiteral("/Ondrel");
        makeBundle(current, QStringLiteral("1.1"));
        // The files stand as they do just after a swap: the new 1.1 at the current path, and the
        // old 1.0 at the backup path the receipt works out from its own fields.
        const UpdateReceipt receipt{uuidText(newUuid()), current, QStringLiteral("1.1")};
        makeBundle(receipt.backup(), QStringLiteral("1.0"));
        const QString receiptPath = dir.filePath(QStringLiteral("data/UpdateReceipt.json"));
        writeFile(receiptPath, receipt.toJson(), 0600);
        const QString outside = dir.filePath(QStringLiteral("outside.json"));
        writeFile(outside, "{}");

        // With these values and the files above, acknowledge succeeds; a fault changes one thing.
        // The big row pads the receipt with trailing blanks, which JSON ignores, so it would parse
        // as before and its size, one byte over 16,384, is what counts against it.
        bool healthy = true;
        qint64 pid = 4242;
        QString version = QStringLiteral("1.1");
        if (fault == QLatin1String("unhealthy"))
            healthy = false;
        else if (fault == QLatin1String("pid"))
            pid = 0;
        else if (fault == QLatin1String("no receipt"))
            QVERIFY(QFile::remove(receiptPath));
        else if (fault == QLatin1String("big"))
            writeFile(receiptPath, receipt.toJson() + QByteArray(16'385 - receipt.toJson().size(), ' '), 0600);
        else if (fault == QLatin1String("receipt link")) {
            // The link leads to the unchanged valid receipt. Read through the link, everything
            // would match, so the refusal must come from the link itself.
            const QString real = dir.filePath(QStringLiteral("real.json"));
            QVERIFY(QFile::rename(receiptPath, real));
            QCOMPARE(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(receiptPath).constData()), 0);
        } else if (fault == QLatin1String("receipt folder")) {
            QVERIFY(QFile::remove(receiptPath));
            QVERIFY(QDir().mkpath(receiptPath));
        } else if (fault == QLatin1String("health link"))
            QCOMPARE(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(receipt.health()).constData()), 0);
        else if (fault == QLatin1String("old health"))
            writeFile(receipt.health(), "stale", 0600);
        else if (fault == QLatin1String("no backup"))
            QVERIFY(QDir(receipt.backup()).removeRecursively());
        else if (fault == QLatin1String("other backup"))
            writeFile(receipt.backup() + QStringLiteral("/bundle.json"), bundleJson(QStringLiteral("1.0"), QStringLiteral("other.app")));
        else if (fault == QLatin1String("version"))
            version = QStringLiteral("1.0");

        QCOMPARE(UpdateHealthWriter::acknowledge(healthy, receiptPath, current, version, QStringLiteral("local.ondrel.app"), pid),
                 written);
        if (written) {
            QFile health(receipt.health());
            QVERIFY(health.open(QIODevice::ReadOnly));
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(receipt.health()).constData(), &info), 0);
            // The mask drops the file type bits and keeps the permissions with the setuid, setgid
            // and sticky bits: 0100600 becomes 0600.
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
            const QJsonObject object = QJsonDocument::fromJson(health.readAll()).object();
            QCOMPARE(object.value(QStringLiteral("nonce")).toString(), receipt.nonce);
            QCOMPARE(object.value(QStringLiteral("currentPath")).toString(), current);
            QCOMPARE(object.value(QStringLiteral("processID")).toInt(), 4242);
        } else {
            QFileInfo health(receipt.health());
            // exists follows links, and this one leads to outside.json, which is there, so it
            // would say true. That row asks instead whether the link was left in place, and the
            // check of outside.json below shows that nothing was written through it.
            if (fault == QLatin1String("health link"))
                QVERIFY(health.isSymLink());
            else
                QVERIFY(!health.exists());
            QFile outsideFile(outside);
            QVERIFY(outsideFile.open(QIODevice::ReadOnly));
            QCOMPARE(outsideFile.readAll(), QByteArray("{}"));
        }
        // No temporary file is left beside the bundle.
        QCOMPARE(QDir(apps).entryList({QStringLiteral(".Ondrel-health-write-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
};

ONDREL_TEST(TestUpdateBundle)
#include "TestUpdateBundle.moc"
