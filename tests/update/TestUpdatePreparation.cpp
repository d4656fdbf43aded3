/*
 * Runs the preparation of an update from archive bytes to a staged bundle, and the start-up
 * recovery after an update that broke off. Rig supplies the folders, the signing key and an
 * installed 1.0. A test fills rig.release, signs it, packs it with archive() and only then calls
 * manifest(), since the manifest carries the digest of those bytes. prepareNow waits for the
 * result or rethrows its failure, and the folder listings then show what was left on disk.
 */
#include "TestRegistry.h"

#include "UpdateFixtures.h"
#include "net/IntegrationError.h"
#include "update/BundleSignature.h"
#include "update/UpdateInstaller.h"
#include "update/UpdatePreparation.h"
#include "update/UpdateProcessRunner.h"
#include "util/Uuid.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::update;

namespace {

// A directory install of 1.0 in "apps/Ondrel" and a signed 1.1 release of it.
struct Rig {
    // dir has to stay the first member. Members are set up in the order they are declared, and the
    // paths below call dir.filePath in their initialisers.
    QTemporaryDir dir;
    QString apps = dir.filePath(QStringLiteral("apps"));
    QString current = apps + QStringLiteral("/Ondrel");
    QString data = dir.filePath(QStringLiteral("data"));
    QString cache = dir.filePath(QStringLiteral("cache"));
    QString release = dir.filePath(QStringLiteral("release/Ondrel"));
    release::ReleaseKey key = release::ReleaseKey::generate();
    bool writable = true;

    // Creates the installed bundle alone. The release is left to each test, and data and cache are
    // merely paths at this point.
    Rig() { makeBundle(current, QStringLiteral("1.0")); }

    QByteArray archive(const QString &team = QStringLiteral("ONDREL"))
    {
        const QString zip = dir.filePath(QStringLiteral("release/Ondrel.zip"));
        // Packs the release as it stands at this moment, so signing, and tampering after it, must
        // come before the call.
        release::makeArchive(release, zip);
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // The digest is taken from the bytes passed in, even when they are garbage, so the checksum
    // fits and a fault is met by a later check. The version is 1.1 whatever the archive holds.
    UpdateManifest manifest(const QByteArray &bytes, const QString &team = QStringLiteral("ONDREL")) const
    {
        return {QStringLiteral("1.1"), QUrl(QStringLiteral("https://u.example.org/x.zip")),
                QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), team};
    }
    UpdatePreparationContext context() const
    {
        UpdatePreparationContext context;
        context.current = current;
        context.bundleID = QStringLiteral("local.ondrel.app");
        context.installedReceipt = data + QStringLiteral("/UpdateReceipt.json");
        context.workRoot = cache;
        context.publicKey = key.publicKey();
        // The lambda reads the flag when it is called, so a test may clear writable before or
        // after making the context. It holds a pointer to this Rig, which must outlive the
        // context.
        context.writable = [this](const QString &) { return writable; };
        return context;
    }
    QStringList hidden(const QString &folder) const
    {
        // Hidden shows names that begin with a dot, and System shows broken links, so leftovers of
        // either kind are seen. A folder that does not exist gives an empty list as well, so an
        // empty result does not prove that the folder is there.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
};

PreparedUpdate prepareNow(const QByteArray &bytes, const UpdateManifest &manifest, const UpdatePreparationContext &context,
                          const CommandRunner &runner = {}, const CancellationToken &token = CancellationToken())
{
    // prepare answers through a future. Waiting here keeps the caller's locals alive while the
    // work runs, which the runner in the cancelling test needs because it captures them by
    // reference.
    QFuture<OffMainOutcome<PreparedUpdate>> future = UpdatePreparation::prepare(bytes, manifest, context, runner, token);
    future.waitForFinished();
    return valueOf(future.result());
}

// Gives the description of the error, or an empty text if nothing was thrown. A bad update that is
// accepted therefore fails the comparison with its expected sentence.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
        return {};
    } catch (const Error &error) {
        return error.description();
    }
}

} // namespace

class TestUpdatePreparation : public QObject {
    Q_OBJECT

private slots:
    void checksumsAreComparedInEitherCase()
    {
        const QByteArray data("archive");
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
        UpdatePreparation::verifyChecksum(data, digest.toUpper(), CancellationToken::none());
        QString other = digest;
        // Changes one digit to another valid one: a 0 becomes 1, and anything else becomes 0. The
        // digest keeps its length and form but is sure to differ.
        other[5] = other[5] == u'0' ? u'1' : u'0';
        QCOMPARE(failureOf([&] { UpdatePreparation::verifyChecksum(data, other, CancellationToken::none()); }),
                 UpdatePreparation::checksumText());
    }

    void aSignedReleaseIsStagedBesideTheBundle()
    {
        Rig rig;
        makeBundle(rig.release, QStringLiteral("1.1"));
        release::signBundle(rig.release, QStringLiteral("ONDREL"), rig.key);
        const QByteArray bytes = rig.archive();
        const PreparedUpdate prepared =
            prepareNow(bytes, rig.manifest(bytes), rig.context());

        QCOMPARE(prepared.currentPath, rig.current);
        QCOMPARE(prepared.version, QStringLiteral("1.1"));
        QCOMPARE(readBundleInfo(prepared.receipt().staged())->shortVersion, QStringLiteral("1.1"));
        // The copy is the verified bundle, file for file.
        BundleSignature::verify(prepared.receipt().staged(), rig.key.publicKey(), QStringLiteral("ONDREL"));
        // The link has to be copied as a link. A copy that followed it would put an ordinary file
        // here.
        QVERIFY(QFileInfo(prepared.receipt().staged() + QStringLiteral("/README")).isSymLink());
        QCOMPARE(UpdateReceipt::fromJson([&] {
                     QFile file(prepared.pendingReceipt);
                     file.open(QIODevice::ReadOnly);
                     return file.readAll();
                 }())->nonce,
                 prepared.nonce);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(prepared.pendingReceipt).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(prepared.lock).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(rig.cache).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        // The work folder itself stays, but what was unpacked in it is gone by the time prepare
        // has finished.
        QCOMPARE(rig.hidden(rig.cache), QStringList());
        QCOMPARE(readBundleInfo(rig.current)->shortVersion, QStringLiteral("1.0"));

        // After a success the staged bundle, the lock and the pending receipt are still there, as
        // checked above. discard has to remove them all, leaving the installed app alone.
        prepared.discard();
        QCOMPARE(rig.hidden(rig.apps), QStringList{QStringLiteral("Ondrel")});
        QCOMPARE(rig.hidden(rig.data), QStringList());
    }

    // Bad input ends with its sentence, the app untouched and nothing left anywhere.
    void badUpdatesLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("other version inside") << "version" << UpdatePreparation::notMatchingText();
        QTest::newRow("other identifier inside") << "identifier" << UpdatePreparation::notMatchingText();
        QTest::newRow("bundle not at the top") << "nested" << UpdatePreparation::notMatchingText();
        QTest::newRow("file changed after signing") << "tampered" << BundleSignature::failedText();
        QTest::newRow("team not set") << "not set" << UpdatePreparation::teamText();
        QTest::newRow("signed for another team") << "team" << BundleSignature::failedText();
        QTest::newRow("not an archive") << "garbage" << UpdateCommandFailure(UpdateCommandFailure::Kind::failed).description();
        QTest::newRow("absolute entry") << "absolute" << UpdatePreparation::unsafePathsText();
        QTest::newRow("entry climbing out") << "climbing" << UpdatePreparation::unsafePathsText();
        QTest::newRow("folder not writable") << "read-only" << UpdatePreparation::locationText();
        QTest::newRow("another update holds the lock") << "locked" << UpdatePreparation::pendingText();
        QTest::newRow("a receipt waits for recovery") << "receipt" << UpdatePreparation::recoveryText();
    }
    void badUpdatesLeaveNothingBehind()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        Rig rig;
        makeBundle(rig.release, fault == QLatin1String("version") ? QStringLiteral("1.2") : QStringLiteral("1.1"));
        if (fault == QLatin1String("identifier"))
            writeFile(rig.release + QStringLiteral("/bundle.json"), bundleJson(QStringLiteral("1.1"), QStringLiteral("other.app")));
        release::signBundle(rig.release, fault == QLatin1String("team") ? QStringLiteral("OTHER") : QStringLiteral("ONDREL"),
                            rig.key);
        // Changed after signing but before packing. The manifest's digest is taken from the
        // finished archive, so the checksum agrees and the signed file list is what finds the
        // change.
        if (fault == QLatin1String("tampered"))
            writeFile(rig.release + QStringLiteral("/bin/ondrel"), "#!/bin/sh\nexit 9\n", 0755);
        QByteArray bytes;
        if (fault == QLatin1String("garbage")) {
            bytes = "this is not a zip archive";
        } else if (fault == QLatin1String("absolute") || fault == QLatin1String("climbing")) {
            const QString zip = rig.dir.filePath(QStringLiteral("hostile.zip"));
            const QString name = fault == QLatin1String("absolute") ? QStringLiteral("/tmp/ondrel-hostile") : QStringLiteral("Ondrel/../../evil");
            // Python's zipfile stores an entry name as given, so the archive can hold an absolute
            // path or one that climbs. The names go in as arguments and need no quoting inside the
            // script.
            QCOMPARE(QProcess::execute(QStringLiteral("python3"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                                       "z.writestr('Ondrel/bundle.json','{}')\nz.writestr(sys.argv[2],'x')\nz.close()"),
                                        zip, name}),
                     0);
            QFile file(zip);
            file.open(QIODevice::ReadOnly);
            bytes = file.readAll();
        } else if (fault == QLatin1String("nested")) {
            // Three steps put a folder around the bundle: it moves to Wrapper/Ondrel, then Wrapper
            // takes the name Ondrel. The archive now has the expected top folder, but bundle.json
            // lies at Ondrel/Ondrel/bundle.json.
            QVERIFY(QDir().mkpath(rig.dir.filePath(QStringLiteral("release/Wrapper"))));
            QVERIFY(QDir().rename(rig.release, rig.dir.filePath(QStringLiteral("release/Wrapper/Ondrel"))));
            QVERIFY(QDir().rename(rig.dir.filePath(QStringLiteral("release/Wrapper")), rig.release));
            bytes = rig.archive();
        } else {
            bytes = rig.archive();
        }
        if (fault == QLatin1String("read-only"))
            rig.writable = false;
        const QString lock = lockPath(rig.current);
        if (fault == QLatin1String("locked"))
            QVERIFY(QDir().mkdir(lock));
        const QString receipt = rig.data + QStringLiteral("/UpdateReceipt.json");
        if (fault == QLatin1String("receipt"))
            writeFile(receipt, "{}", 0600);

        // For the not set row the placeholder goes into the manifest while the bundle is signed
        // for ONDREL. The expected text is the one about the team, not the failed signature, so
        // the team is judged before the signature.
        const UpdateManifest manifest = rig.manifest(bytes, fault == QLatin1String("not set") ? QStringLiteral("not set")
                                                                                               : QStringLiteral("ONDREL"));
        QCOMPARE(failureOf([&] { prepareNow(bytes, manifest, rig.context()); }),
                 text);
        QCOMPARE(readBundleInfo(rig.current)->shortVersion, QStringLiteral("1.0"));
        QStringList expectedApps{QStringLiteral("Ondrel")};
        if (fault == QLatin1String("locked"))
            expectedApps.prepend(QString::fromLatin1(kLockName)); // someone else's lock stays
        QCOMPARE(rig.hidden(rig.apps), expectedApps);
        QCOMPARE(rig.hidden(rig.cache), QStringList());
        QCOMPARE(rig.hidden(rig.data), fault == QLatin1String("receipt") ? QStringList{QStringLiteral("UpdateReceipt.json")}
                                                                         : QStringList());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/ondrel-hostile")));
        // From the top of the unpacked tree, Ondrel/../../evil climbs one level. Unpacked straight
        // into cache it would land here; from a folder inside cache it would show up in the
        // listing of cache above.
        QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("evil"))));
    }

    void cancellingStopsThePreparationAndCleansUp()
    {
        Rig rig;
        makeBundle(rig.release, QStringLiteral("1.1"));
        release::signBundle(rig.release, QStringLiteral("ONDREL"), rig.key);
        const QByteArray bytes = rig.archive();
        CancellationToken token;
        // Cancelled while the bundle is being copied beside the app.
        const CommandRunner runner = [&](const QString &program, const QStringList &arguments, double timeout, qint64 cap) {
            // The copy is allowed to finish before the token is cancelled, so there is a staged
            // bundle on disk for the clean-up to remove. The same token is given to prepareNow,
            // which is how the preparation learns of it.
            if (program == QLatin1String("/bin/cp")) {
                const QString output = runCommand(program, arguments, timeout, cap, rig.cache, token);
                token.cancel();
                return output;
            }
            return runCommand(program, arguments, timeout, cap, rig.cache, token);
        };
        QVERIFY_THROWS_EXCEPTION(Cancelled, prepareNow(bytes, rig.manifest(bytes), rig.context(), runner, token));
        QCOMPARE(rig.hidden(rig.apps), QStringList{QStringLiteral("Ondrel")});
        QCOMPARE(rig.hidden(rig.cache), QStringList());
        QCOMPARE(rig.hidden(rig.data), QStringList());
    }

    // What start-up clears of an update that did not finish.
    void startUpClearsWhatAnUnfinishedUpdateLeft_data()
    {
        QTest::addColumn<bool>("backupKept");
        QTest::addColumn<bool>("scriptRunning");
        QTest::newRow("backup gone") << false << false;
        QTest::newRow("backup kept") << true << false;
        QTest::newRow("the swap still runs") << false << true;
    }
    void startUpClearsWhatAnUnfinishedUpdateLeft()
    {
        QFETCH(bool, backupKept);
        QFETCH(bool, scriptRunning);
        Rig rig;
        const QString lock = lockPath(rig.current);
        QVERIFY(QDir().mkdir(lock));
        // The receipt names 1.0, the version now installed, and the backup made below is 0.9, so
        // this is an update whose swap took place but was never closed.
        const UpdateReceipt receipt{uuidText(newUuid()), rig.current, QStringLiteral("1.0")};
        const QString receiptPath = rig.data + QStringLiteral("/UpdateReceipt.json");
        writeFile(receiptPath, receipt.toJson(), 0600);
        if (backupKept)
            makeBundle(receipt.backup(), QStringLiteral("0.9"));
        QProcess script;
        if (scriptRunning) {
            // After the text for -c, sh takes the next argument as $0 and the rest as $1 and $2,
            // so the process carries the name and the lock path in its command line like a swap
            // script. The closing true gives the shell a second command, so that it stays instead
            // of turning into sleep and losing those arguments.
            script.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30; true"), QStringLiteral("ondrel-update"), rig.current, lock});
            QVERIFY(script.waitForStarted());
            // waitForStarted says that the process was started, not that swapScriptRunning can
            // already see it, so the check is repeated until it holds or times out.
            QTRY_VERIFY(swapScriptRunning(lock));
        }
        const std::optional<QString> text = recoverStaleUpdate(rig.current, receiptPath);
        if (scriptRunning) {
            script.kill();
            script.waitForFinished();
        }
        // With the script running, lock and receipt both stay and no text is returned. With a
        // backup kept, the lock goes, but the receipt stays and the text names the backup. With
        // neither, both are removed without a word.
        QCOMPARE(QFileInfo::exists(lock), scriptRunning);
        QCOMPARE(QFileInfo::exists(receiptPath), backupKept || scriptRunning);
        QCOMPARE(text.has_value(), backupKept);
        if (text)
            QVERIFY(text->contains(receipt.backup()));
    }
};

ONDREL_TEST(TestUpdatePreparation)
#include "TestUpdatePreparation.moc"
