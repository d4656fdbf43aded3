/*
 * Takes libraries out to backup files and back. exported() writes a temporary file beside the
 * destination and moveIntoPlace() renames it; imported() unpacks a backup into a staging folder,
 * merged() yields the resulting library, promote() puts the attachments into the library folder
 * and cleanup() removes the staging folder. The failure tests are mostly tables whose rows name a
 * kind of damage and the expected error as text, which failureOf makes out of the exception
 * thrown. Several also check the disk afterwards, because a refused export or import must leave
 * nothing behind.
 */
#include "ArchiveFixture.h"
#include "TestRegistry.h"

#include "archive/ArchiveEncryption.h"
#include "io/ArchiveFiles.h"
#include "archive/ArchivePreparation.h"
#include "archive/LibraryArchive.h"
#include "util/Errors.h"

#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

// A file that cannot be opened gives the same empty array as an empty file, so callers have to
// compare the result with something that is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper when they fail: the test is marked as failed,
// but its next lines still run.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A short name for whatever f throws: a FileError or encryption code, "decoding", "posix:<errno>",
// "cancelled", or "none".
QString failureOf(const std::function<void()> &f)
{
    // An exception of a type not caught here passes through to the test, so an unexpected kind of
    // failure is not mistaken for an expected one.
    try {
        f();
    } catch (const FileError &e) {
        switch (e.code()) {
        case FileError::Code::fileReadCorruptFile:
            return QStringLiteral("corrupt");
        case FileError::Code::fileReadTooLarge:
            return QStringLiteral("tooLarge");
        default:
            return QStringLiteral("file:%1").arg(int(e.code()));
        }
    } catch (const ArchiveEncryptionError &e) {
        switch (e.code()) {
        case ArchiveEncryptionError::Code::invalidEnvelope:
            return QStringLiteral("invalidEnvelope");
        case ArchiveEncryptionError::Code::authenticationFailed:
            return QStringLiteral("authenticationFailed");
        case ArchiveEncryptionError::Code::passwordRequired:
            return QStringLiteral("passwordRequired");
        // Codes without a name of their own come out as their number. The "short password" row of
        // exportFailures relies on this with "encryption:1", so it depends on the numeric value of
        // that code.
        default:
            return QStringLiteral("encryption:%1").arg(int(e.code()));
        }
    } catch (const DecodingError &) {
        return QStringLiteral("decoding");
    } catch (const PosixError &e) {
        return QStringLiteral("posix:%1").arg(e.errnum());
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("none");
}

// Exports the library to <folder>/backup.ondrel and returns that path.
QString exportTo(const LibrarySnapshot &library, const QString &libraryFolder, const QString &folder,
                 const std::optional<QString> &password)
{
    // The name is fixed, so a second export to the same folder replaces the first. Until the move,
    // the backup exists only under its temporary name.
    const QString destination = folder + QStringLiteral("/backup.ondrel");
    const QString temporary = ArchivePreparation::exported(library, libraryFolder, destination, password,
                                                           CancellationToken::none());
    ArchivePreparation::moveIntoPlace(temporary, destination);
    return destination;
}

} // namespace

class TestLibraryArchive : public QObject {
    Q_OBJECT

    QByteArray m_sealedFixture; // the fixture library exported with kPassword

private slots:
    // Qt Test calls this before the first test and skips the tests if it fails. Only the sealed
    // bytes are kept; the folders they came from go away with the locals, and no tampering row
    // needs an export of its own.
    void initTestCase()
    {
        ArchiveFixture f;
        TempLibrary out;
        m_sealedFixture = readAll(exportTo(f.library, f.dir.path(), out.path(), kPassword));
        QVERIFY(ArchiveEncryption::isEncrypted(m_sealedFixture));
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    // The fixture library goes out to a backup and comes back into another library: clips,
    // collections and attachment bytes survive, the user's settings and tombstones do not travel.
    void roundTrip()
    {
        QFETCH(bool, encrypted);
        const std::optional<QString> password = encrypted ? std::optional<QString>(kPassword) : std::nullopt;
        ArchiveFixture f;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("backup.ondrel"));
        // An existing file at the destination makes it visible when the export touches it: it has
        // to be intact after exported() and replaced only by moveIntoPlace().
        writeAll(destination, "an older backup");

        const QString temporary = ArchivePreparation::exported(f.library, f.dir.path(), destination, password,
                                                               CancellationToken::none());
        // The temporary file lies in the destination's own folder, so the final rename stays
        // within one file system and can replace the old backup in one step.
        QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(destination).absolutePath());
        QVERIFY(QFileInfo(temporary).fileName().startsWith(QStringLiteral(".Ondrel-export-")));
        // Readable and writable by the owner alone, already before the move; the rename carries
        // the mode over to the finished backup.
        QCOMPARE(permissionsOf(temporary), 0600);
        QCOMPARE(readAll(destination), QByteArray("an older backup"));
        ArchivePreparation::moveIntoPlace(temporary, destination);
        QCOMPARE(permissionsOf(destination), 0600);
        QVERIFY(entriesWithPrefix(out.path(), QStringLiteral(".Ondrel-")).isEmpty());
        QCOMPARE(ArchivePreparation::needsPassword(destination), encrypted);

        // The format: the library as stored, default settings, no tombstones, every attachment once.
        QByteArray text = readAll(destination);
        QCOMPARE(ArchiveEncryption::isEncrypted(text), encrypted);
        // From here on both rows look at the same plain JSON, so the checks of the format need no
        // second version for encrypted backups.
        if (encrypted)
            text = ArchiveEncryption::decrypt(text, kPassword);
        // Pins the order of the keys as well: the version comes first, the library directly after
        // it.
        QVERIFY(text.startsWith("{\"version\":1,\"library\":{"));
        const LibraryArchive archive = LibraryArchive::decode(text);
        QCOMPARE(archive.version, 1);
        QCOMPARE(archive.library.clips, f.library.clips);
        QCOMPARE(archive.library.collections, f.library.collections);
        QCOMPARE(archive.library.rules.size(), 1);
        QVERIFY(archive.library.preferences == Preferences());
        QVERIFY(archive.library.tombstones.isEmpty());
        // Two checks, because a missing map and an empty one are different states: the backup has
        // to carry the map, with nothing in it.
        QVERIFY(archive.library.collectionTombstones.has_value());
        QVERIFY(archive.library.collectionTombstones->isEmpty());
        QStringList expectedKeys{f.photoPath, f.diagramPath, f.notePath};
        // The keys are compared as a list and come out of the archive in sorted order, so the
        // expected paths have to be sorted too.
        expectedKeys.sort();
        QCOMPARE(archive.assets.keys(), expectedKeys);
        for (auto it = archive.assets.cbegin(); it != archive.assets.cend(); ++it)
            QCOMPARE(it.value(), f.dir.read(it.key()));

        // Back into another library.
        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        PreparedLibraryImport prepared = ArchivePreparation::imported(destination, target.path(), password,
                                                                      CancellationToken::none());
        QVERIFY(QFileInfo(prepared.staging).fileName().startsWith(QStringLiteral(".archive-import-")));
        // Staging lies directly inside the target library's folder, hidden by its leading dot and
        // open to the owner alone until cleanup() removes it.
        QCOMPARE(QFileInfo(prepared.staging).absolutePath(), QFileInfo(target.path()).absoluteFilePath());
        QCOMPARE(permissionsOf(prepared.staging), 0700);
        QCOMPARE(prepared.entryFolders.size(), 3);

        // Merging into an empty library leaves just the imported data, so counts and positions
        // below can be compared directly with the fixture's.
        const LibrarySnapshot live;
        const LibrarySnapshot merged = prepared.merged(live);
        prepared.promote(target.path());
        prepared.cleanup();
        // Checked before the attachments are read below, so those reads prove that the files were
        // moved out of staging and do not depend on it any longer.
        QVERIFY(!QFileInfo::exists(prepared.staging));
        QVERIFY(entriesWithPrefix(target.path(), QStringLiteral(".archive-import-")).isEmpty());

        QCOMPARE(merged.clips.size(), f.library.clips.size());
        QCOMPARE(merged.collections.size(), 1);
        QCOMPARE(merged.collections.first().name, QStringLiteral("Projects"));
        QCOMPARE(merged.collections.first().columns, f.library.collections.first().columns);
        // Collections and clips get new ids on import, so bringing a backup into the library it
        // came from cannot collide with what is there.
        QVERIFY(merged.collections.first().id != f.library.collections.first().id);
        for (qsizetype i = 0; i < merged.clips.size(); ++i) {
            const Clip &was = f.library.clips.at(i);
            // Old and new clips are paired by position, which also requires the import to keep
            // their order.
            const Clip &now = merged.clips.at(i);
            QVERIFY(now.id != was.id);
            QCOMPARE(now.kind, was.kind);
            QCOMPARE(now.title, was.title);
            QCOMPARE(now.text, was.text);
            QCOMPARE(now.richText, was.richText);
            QCOMPARE(now.createdAt, was.createdAt);
            QCOMPARE(now.column, was.column);
            // Whatever could fire by itself or clash with the live library is dropped: shortcut,
            // trigger text and reminders, and the demo mark with them.
            QVERIFY(!now.customShortcut && now.trigger.isEmpty() && !now.reminder && !now.remindOnReturn && !now.isDemo);
            QCOMPARE(now.collectionID.has_value(), was.collectionID.has_value());
            // The clip has to point at the collection's new id; the old one would name a
            // collection that does not exist here.
            if (now.collectionID)
                QCOMPARE(*now.collectionID, merged.collections.first().id);
            QCOMPARE(now.parts.has_value(), was.parts.has_value());

            // Each attachment path: three pieces, and the bytes of the original file.
            QStringList wasPaths = was.assetPaths;
            // A clip that lists one attachment twice comes back with it once. removeDuplicates
            // keeps the first occurrence, so the positions still match those of the new list.
            wasPaths.removeDuplicates();
            QCOMPARE(now.assetPaths.size(), wasPaths.size());
            // A failed QCOMPARE in here leaves only the lambda, so the remaining attachments are
            // still checked.
            auto sameBytes = [&](const QString &newPath, const QString &oldPath) {
                QCOMPARE(newPath.split(u'/').size(), 3);
                QVERIFY(ArchivePreparation::validPath(newPath));
                QCOMPARE(target.read(newPath), f.dir.read(oldPath));
                QCOMPARE(permissionsOf(target.file(newPath)), 0600);
                QCOMPARE(permissionsOf(QFileInfo(target.file(newPath)).absolutePath()), 0700);
            };
            for (qsizetype k = 0; k < wasPaths.size(); ++k)
                sameBytes(now.assetPaths.at(k), wasPaths.at(k));
            // Inside parts, paths are matched position by position without removing duplicates,
            // unlike the clip's own list above.
            if (was.parts) {
                for (qsizetype p = 0; p < was.parts->size(); ++p) {
                    QCOMPARE(now.parts->at(p).text, was.parts->at(p).text);
                    QCOMPARE(now.parts->at(p).assetPaths.size(), was.parts->at(p).assetPaths.size());
                    for (qsizetype k = 0; k < was.parts->at(p).assetPaths.size(); ++k)
                        sameBytes(now.parts->at(p).assetPaths.at(k), was.parts->at(p).assetPaths.at(k));
                }
            }
        }
        // One shared attachment is staged once: both clips point at the same new file.
        QCOMPARE(merged.clips.at(3).assetPaths, QStringList{merged.clips.at(1).parts->at(0).assetPaths.first()});
    }

    // A change is an operation, an offset or count, and for "set" a byte value. The rows follow
    // the envelope's layout: nine bytes of magic, the version at 9, an iteration count ending at
    // 13, salt, nonce, ciphertext from 42, and a 16-byte tag at the end.
    void tamperedEnvelope_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure");
        QTest::newRow("envelope version 2") << "set 9 2" << "invalidEnvelope";
        // 600,001 is 0x000927C1, and its lowest byte, 0xC1 or 193, is the one at offset 13. A
        // count other than the expected one is refused before any decryption is tried.
        QTest::newRow("iteration count 600,001") << "set 13 193" << "invalidEnvelope";
        QTest::newRow("iteration count 0") << "set 11 0" << "invalidEnvelope";
        // Without the magic the file no longer counts as encrypted. It goes to the JSON decoder,
        // which fails on the binary data, so the password plays no part.
        QTest::newRow("magic changed: read as plain text") << "flip 0" << "decoding";
        // The salt goes into the key, so a changed one derives a different key and fails just as a
        // wrong password does.
        QTest::newRow("salt byte") << "flip 20" << "authenticationFailed";
        QTest::newRow("nonce byte") << "flip 33" << "authenticationFailed";
        QTest::newRow("first ciphertext byte") << "flip 42" << "authenticationFailed";
        // The tag takes up the last 16 bytes, so -17 is the byte right in front of it.
        QTest::newRow("last ciphertext byte") << "flip -17" << "authenticationFailed";
        QTest::newRow("tag byte") << "flip -1" << "authenticationFailed";
        QTest::newRow("one byte cut off") << "cut 1" << "authenticationFailed";
        QTest::newRow("one byte added") << "append 1" << "authenticationFailed";
        // 42 bytes of header and 16 of tag make 58, the smallest envelope, with an empty
        // ciphertext. One byte less cannot be taken apart at all; exactly 58 can, and then fails
        // authentication.
        QTest::newRow("cut to 57 bytes") << "keep 57" << "invalidEnvelope";
        QTest::newRow("cut to 58 bytes") << "keep 58" << "authenticationFailed";
    }

    // A changed envelope is refused with the right error, before anything is staged.
    void tamperedEnvelope()
    {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        // Writing to this copy detaches it from m_sealedFixture, so each row starts from the
        // undamaged bytes.
        QByteArray bytes = m_sealedFixture;
        const QStringList op = change.split(u' ');
        const int n = op.at(1).toInt();
        // Negative offsets count from the end: -1 is the last byte of the file.
        const qsizetype at = n < 0 ? bytes.size() + n : n;
        if (op.at(0) == u"set")
            bytes[at] = char(op.at(2).toInt());
        else if (op.at(0) == u"flip")
            bytes[at] = char(bytes.at(at) ^ 0x01);
        else if (op.at(0) == u"cut")
            bytes.chop(n);
        else if (op.at(0) == u"append")
            bytes.append(QByteArray(n, 'x'));
        else if (op.at(0) == u"keep")
            bytes.truncate(n);

        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        const QString file = target.file(QStringLiteral("tampered.ondrel"));
        writeAll(file, bytes);
        // The password is the right one, so the failure can only come from the changed bytes.
        QCOMPARE(failureOf([&] { ArchivePreparation::imported(file, target.path(), kPassword, CancellationToken::none()); }),
                 failure);
        // Staging folders begin with a dot, so this finds one left behind under whatever name.
        QVERIFY(entriesWithPrefix(target.path(), QStringLiteral(".")).isEmpty());
        QVERIFY(filesBelow(target.file(QStringLiteral("Assets"))).isEmpty());
    }

    void passwords()
    {
        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        const QString sealed = target.file(QStringLiteral("sealed.ondrel"));
        writeAll(sealed, m_sealedFixture);
        // Caught by hand and not through failureOf, because the wording shown to the user is
        // checked here. One message covers both causes, as authentication cannot tell a wrong
        // password from changed data.
        try {
            ArchivePreparation::imported(sealed, target.path(), QStringLiteral("not the password"), CancellationToken::none());
            QFAIL("opened with a wrong password");
        } catch (const ArchiveEncryptionError &e) {
            QCOMPARE(e.description(),
                     QStringLiteral("The password is incorrect, or the encrypted backup was changed or damaged."));
        }
        QCOMPARE(failureOf([&] { ArchivePreparation::imported(sealed, target.path(), std::nullopt, CancellationToken::none()); }),
                 QStringLiteral("passwordRequired"));
        QVERIFY(entriesWithPrefix(target.path(), QStringLiteral(".")).isEmpty());

        // A password given for a plain backup is ignored.
        ArchiveFixture f;
        TempLibrary out;
        const QString plain = exportTo(f.library, f.dir.path(), out.path(), std::nullopt);
        QVERIFY(!ArchivePreparation::needsPassword(plain));
        PreparedLibraryImport prepared = ArchivePreparation::imported(plain, target.path(), kPassword, CancellationToken::none());
        QCOMPARE(prepared.library.clips.size(), f.library.clips.size());
        // Dropping an import without promoting it: the staging folder still has to be removed.
        prepared.cleanup();
    }

    void needsPasswordReadsOnlyTheStart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("shorter than the magic") << QByteArray("ONDREL") << false;
        // Nine matching bytes are enough, although no envelope follows. The answer depends on the
        // start of the file alone and does not promise that the rest can be opened.
        QTest::newRow("exactly the magic") << QByteArray("ONDRELENC") << true;
        QTest::newRow("plain JSON") << QByteArray("{\"version\":1}") << false;
    }

    void needsPasswordReadsOnlyTheStart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sealed);
        TempLibrary dir;
        dir.write(QStringLiteral("b.ondrel"), bytes);
        QCOMPARE(ArchivePreparation::needsPassword(dir.file(QStringLiteral("b.ondrel"))), sealed);
        // A missing file is an error and not "no password needed", so a caller cannot confuse it
        // with a plain backup.
        QCOMPARE(failureOf([&] { ArchivePreparation::needsPassword(dir.file(QStringLiteral("missing.ondrel"))); }),
                 QStringLiteral("posix:%1").arg(ENOENT));
    }

    void exportFailures_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("failure");
        QTest::newRow("link to a file outside Assets") << "file link" << "corrupt";
        QTest::newRow("folder link outside Assets") << "folder link" << "corrupt";
        QTest::newRow("path with ..") << "dotdot" << "corrupt";
        QTest::newRow("two-piece path") << "two pieces" << "corrupt";
        QTest::newRow("absolute path") << "absolute" << "corrupt";
        QTest::newRow("path with NUL") << "nul" << "corrupt";
        QTest::newRow("a folder, not a file") << "folder" << "corrupt";
        QTest::newRow("missing file") << "missing" << QStringLiteral("posix:%1").arg(ENOENT);
        QTest::newRow("attachment of 100,000,001 bytes") << "one too large" << "tooLarge";
        QTest::newRow("attachments of 200,000,001 bytes together") << "total too large" << "tooLarge";
        QTest::newRow("cancelled") << "cancelled" << "cancelled";
        QTest::newRow("short password") << "short password" << "encryption:1";
    }

    // A failed export leaves the existing backup untouched and no hidden file beside it.
    void exportFailures()
    {
        QFETCH(QString, shape);
        QFETCH(QString, failure);
        ArchiveFixture f;
        TempLibrary outside;
        // A real file beyond the library folder. The links and paths below lead to it, so a path
        // that was followed would export it and the row would fail with "none".
        outside.write(QStringLiteral("secret.txt"), "not part of the library");
        Clip clip = f.library.clips.first();
        const QString folder = QStringLiteral("Assets/") + uuidText(newUuid());
        QDir().mkpath(f.dir.file(folder));
        std::optional<QString> password;
        CancellationToken token;

        // A file of the given size that takes no disk space.
        auto sparse = [&](const QString &name, qint64 size) -> QString {
            // Growing the file by resize() writes no data. The lambda returns a value, so QVERIFY,
            // which returns nothing, cannot be used in it; qFatal ends the run instead.
            const QString path = folder + u'/' + name;
            QFile file(f.dir.file(path));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                qFatal("cannot create %s", qPrintable(path));
            return path;
        };
        if (shape == u"file link") {
            // Here the last piece of the path is the link; in the next case it is the folder,
            // while the file at its end is a regular one.
            QVERIFY(QFile::link(outside.file(QStringLiteral("secret.txt")), f.dir.file(folder + QStringLiteral("/secret.txt"))));
            clip.assetPaths = {folder + QStringLiteral("/secret.txt")};
        } else if (shape == u"folder link") {
            const QString linked = QStringLiteral("Assets/") + uuidText(newUuid());
            QVERIFY(QFile::link(outside.path(), f.dir.file(linked)));
            clip.assetPaths = {linked + QStringLiteral("/secret.txt")};
        } else if (shape == u"dotdot") {
            // The two ".." undo "x" and "Assets" and arrive at the library folder; the relative
            // path goes on from there to the outside file.
            clip.assetPaths = {QStringLiteral("Assets/x/../../") + QDir(f.dir.path()).relativeFilePath(outside.file(QStringLiteral("secret.txt")))};
        } else if (shape == u"two pieces") {
            // No such file exists, yet "corrupt" is expected and not ENOENT: the shape of the path
            // is judged before the file is looked for.
            clip.assetPaths = {QStringLiteral("Assets/secret.txt")};
        } else if (shape == u"absolute") {
            clip.assetPaths = {outside.file(QStringLiteral("secret.txt"))};
        } else if (shape == u"nul") {
            // A system call would stop at the NUL and open the real photo, so the path has to be
            // refused before it gets that far.
            clip.assetPaths = {f.photoPath + QChar(u'\0') + QStringLiteral("x")};
        } else if (shape == u"folder") {
            // The path has the right three pieces; only the kind of thing it names is wrong.
            QDir().mkpath(f.dir.file(folder + QStringLiteral("/inner")));
            clip.assetPaths = {folder + QStringLiteral("/inner")};
        } else if (shape == u"missing") {
            clip.assetPaths = {folder + QStringLiteral("/gone.png")};
        } else if (shape == u"one too large") {
            clip.assetPaths = {sparse(QStringLiteral("big.bin"), 100'000'001)};
        } else if (shape == u"total too large") {
            // 100,000,000 + 99,999,990 + 11 = 200,000,001. None of the three breaks the limit for
            // a single file, and the last sits in a part, so the total has to count parts as well.
            clip.assetPaths = {sparse(QStringLiteral("a.bin"), 100'000'000), sparse(QStringLiteral("b.bin"), 99'999'990)};
            clip.parts = QList<CombinedPart>{CombinedPart(QString(), {sparse(QStringLiteral("c.bin"), 11)})};
        } else if (shape == u"cancelled") {
            token.cancel();
        } else if (shape == u"short password") {
            password = QStringLiteral("short");
        }
        // Library clips are shared records: the edited copy goes back in place.
        f.library.clips.replace(0, clip);

        TempLibrary out;
        const QString destination = out.file(QStringLiteral("backup.ondrel"));
        writeAll(destination, "an older backup");
        QCOMPARE(failureOf([&] { ArchivePreparation::exported(f.library, f.dir.path(), destination, password, token); }),
                 failure);
        QCOMPARE(readAll(destination), QByteArray("an older backup"));
        // The listing includes hidden entries, so a temporary export file left behind would show
        // up here.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("backup.ondrel")});
    }

    void renameFailureRemovesTheTemporaryFile()
    {
        ArchiveFixture f;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("taken"));
        // The export itself still succeeds, since it writes only beside the destination; the
        // rename is the step that fails.
        QDir().mkpath(destination + QStringLiteral("/inside")); // a non-empty folder cannot be replaced
        const QString temporary = ArchivePreparation::exported(f.library, f.dir.path(), destination, std::nullopt,
                                                               CancellationToken::none());
        // Just the prefix is compared, as the error number for this rename can differ between
        // systems.
        QVERIFY(failureOf([&] { ArchivePreparation::moveIntoPlace(temporary, destination); }).startsWith(u"posix:"));
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(QFileInfo(destination + QStringLiteral("/inside")).isDir());
    }

    // Exactly 100,000,000 bytes is the largest attachment a backup carries both ways.
    void largestAttachmentTravels()
    {
        ArchiveFixture f;
        const QString path = f.addAsset(QStringLiteral("movie.bin"), QByteArray());
        {
            // The inner block closes the file, so the marker byte is written out before the export
            // reads it.
            QFile file(f.dir.file(path));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(100'000'000));
            // The marker is the very last byte, at offset size minus one, so a file cut short
            // anywhere on the way would lose it.
            QVERIFY(file.seek(99'999'999));
            file.write("!");
        }
        Clip movie = f.library.clips.first();
        movie.assetPaths = {path};
        f.library.clips.replace(0, movie);
        TempLibrary out;
        const QString backup = exportTo(f.library, f.dir.path(), out.path(), std::nullopt);

        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        PreparedLibraryImport prepared = ArchivePreparation::imported(backup, target.path(), std::nullopt, CancellationToken::none());
        // Before promote() the file lies in staging without the leading "Assets/", whose seven
        // characters mid(7) removes: "Assets/F/movie.bin" is found at "F/movie.bin" below the
        // staging folder.
        const QString staged = prepared.staging + u'/' + prepared.library.clips.first().assetPaths.first().mid(7);
        QCOMPARE(QFileInfo(staged).size(), 100'000'000);
        QFile file(staged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(99'999'999));
        QCOMPARE(file.read(1), QByteArray("!"));
        prepared.cleanup();
    }

    void libraryWithoutAttachments()
    {
        TempLibrary lib; // no Assets folder at all
        LibrarySnapshot s;
        s.clips.append(Clip::create(ClipKind::text, QString(), QStringLiteral("just text"), QString(), QString()));
        const LibraryArchive archive = ArchivePreparation::archiveOf(s, lib.path(), CancellationToken::none());
        QVERIFY(archive.assets.isEmpty());
        // With no attachments the key is still written, as an empty object at the very end,
        // because decoding requires it.
        QVERIFY(archive.encode().endsWith(",\"assets\":{}}"));
    }

    void decodeNeedsEveryKey_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const QByteArray lib = "{\"clips\":[]}";
        // Keys the decoder does not know are ignored, and a library with nothing but its clips is
        // enough.
        QTest::newRow("complete") << QByteArray("{\"version\":1,\"library\":" + lib + ",\"assets\":{},\"extra\":true}") << true;
        QTest::newRow("no assets") << QByteArray("{\"version\":1,\"library\":" + lib + "}") << false;
        QTest::newRow("no library") << QByteArray("{\"version\":1,\"assets\":{}}") << false;
        QTest::newRow("no version") << QByteArray("{\"library\":" + lib + ",\"assets\":{}}") << false;
        QTest::newRow("version as text") << QByteArray("{\"version\":\"1\",\"library\":" + lib + ",\"assets\":{}}") << false;
        QTest::newRow("assets as a list") << QByteArray("{\"version\":1,\"library\":" + lib + ",\"assets\":[]}") << false;
        QTest::newRow("assets null") << QByteArray("{\"version\":1,\"library\":" + lib + ",\"assets\":null}") << false;
        QTest::newRow("entry not Base64") << QByteArray("{\"version\":1,\"library\":" + lib + ",\"assets\":{\"Assets/a/b\":\"*\"}}") << false;
        // "YQ==" would be the padded form of one byte. The decoder insists on the padding and does
        // not guess the missing end.
        QTest::newRow("entry unpadded") << QByteArray("{\"version\":1,\"library\":" + lib + ",\"assets\":{\"Assets/a/b\":\"YQ\"}}") << false;
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << false;
    }

    // LibraryArchive::decode gets the bytes directly, so each refusal has to come as a decoding
    // error, whether the JSON is broken or a value has the wrong type.
    void decodeNeedsEveryKey()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(failureOf([&] { LibraryArchive::decode(json); }), valid ? QStringLiteral("none") : QStringLiteral("decoding"));
    }

    // Keys with quotes, non-ASCII letters and control characters are written as JSON strings
    // and read back unchanged.
    void awkwardKeysRoundTrip()
    {
        LibraryArchive a;
        const QString key = QStringLiteral("Assets/F/na\"me\\ \u00e9\u65e5\n\x01.png");
        // The size is given because the data starts with a zero byte; taken as a C string it would
        // be empty.
        a.assets.insert(key, QByteArray("\0\1\2", 3));
        const LibraryArchive b = LibraryArchive::decode(a.encode());
        QCOMPARE(b.assets.keys(), QStringList{key});
        QCOMPARE(b.assets.value(key), QByteArray("\0\1\2", 3));
    }
};

ONDREL_TEST(TestLibraryArchive)
#include "TestLibraryArchive.moc"
