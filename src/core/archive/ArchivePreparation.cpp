/*
 * Turns a library into a backup file, and a backup file back into a library that can be added to a
 * live one. Export gathers attachment bytes, encodes, optionally encrypts and writes a temporary
 * file, which moveIntoPlace() renames over the destination. Import reads, decrypts, decodes and
 * validates, then stages the attachments under fresh identifiers and returns a
 * PreparedLibraryImport. The caller combines that with merged(), moves the attachments with
 * promote() and can undo the move with rollback(), which needs the staging folder and so must come
 * before cleanup(). The asynchronous forms run the same blocking functions through
 * BackgroundFileIO.
 */
#include "ArchivePreparation.h"

#include "io/FileSystem.h"

#include "ArchiveEncryption.h"
#include "io/ArchiveFiles.h"
#include "SecretText.h"
#include "model/LibraryCoding.h"
#include "io/AssetPaths.h"
#include "io/BackgroundFileIO.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ondrel {

namespace {

using Code = FileError::Code;

[[noreturn]] void corrupt() { throw FileError(Code::fileReadCorruptFile); }

// A clip's own attachment paths followed by those of its parts, each once, first seen first.
QStringList referencedPaths(const Clip &clip)
{
    // The set answers whether a path was met before and the list keeps the order, which a QSet
    // does not preserve.
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QStringList &paths) {
        for (const QString &p : paths) {
            if (!seen.contains(p)) {
                seen.insert(p);
                out.append(p);
            }
        }
    };
    add(clip.assetPaths);
    if (clip.parts)
        for (const CombinedPart &part : *clip.parts)
            add(part.assetPaths);
    return out;
}

// With no slash lastIndexOf() gives -1, so mid(0) returns the whole text. For "Assets/a/b.txt" the
// last slash is at 8 and mid(9) gives "b.txt".
QString lastPiece(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

} // namespace

// ---- paths ----

bool ArchivePreparation::validPath(QStringView path)
{
    // The limit counts UTF-8 bytes, not characters, so "é" uses two of the 4,096. Testing it first
    // also bounds the work of the split below.
    if (text::utf8Length(path) > maxPathBytes)
        return false;
    if (path.contains(QChar(u'\0')))
        return false;
    // split() keeps empty pieces, which is what lets the loop below refuse "Assets/a//b" and
    // "Assets/a/". "Assets/b.png" fails already because it has two pieces, and "/Assets/a/b"
    // because its first piece is empty.
    const auto pieces = path.split(u'/');
    if (pieces.size() < 3 || pieces.first() != u"Assets")
        return false;
    for (const QStringView piece : pieces)
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return false;
    return true;
}

std::optional<QString> ArchivePreparation::assetLocation(const QString &libraryFolder, const QString &path)
{
    // The rule on the text comes first, so resolve() is never handed a path with "..", an empty
    // piece or a NUL.
    if (!validPath(path))
        return std::nullopt;
    return AssetPaths::resolve(libraryFolder, path);
}

// ---- export ----

LibraryArchive ArchivePreparation::archiveOf(const LibrarySnapshot &snapshot, const QString &libraryFolder,
                                             const CancellationToken &token)
{
    LibraryArchive archive;
    // A copy, so clearing the preferences and tombstones below leaves the caller's snapshot as it
    // was.
    archive.library = snapshot;
    archive.library.preferences = Preferences();
    archive.library.tombstones = TombstoneMap();
    archive.library.collectionTombstones = TombstoneMap();

    // referencedPaths() removes repeats within one clip; this second set removes them across
    // clips. An attachment shared by two clips is then read once and counted once against the
    // total.
    QStringList paths;
    QSet<QString> seen;
    for (const Clip &clip : snapshot.clips) {
        for (const QString &p : referencedPaths(clip)) {
            if (!seen.contains(p)) {
                seen.insert(p);
                paths.append(p);
            }
        }
    }
    if (paths.isEmpty())
        return archive;

    qint64 total = 0;
    for (const QString &path : std::as_const(paths)) {
        token.throwIfCancelled();
        const std::optional<QString> resolved = assetLocation(libraryFolder, path);
        // One attachment that is missing or not a regular file fails the whole export, so a backup
        // is not written with a reference it cannot satisfy.
        if (!resolved || !archivefiles::isRegularFileNoFollow(*resolved))
            corrupt();
        // The smaller of what is left of the total and the limit for one file. After 150,000,000
        // bytes have been read, 50,000,000 remain, so the next file may have 50,000,000 bytes
        // rather than 100,000,000. Since no read exceeds the remainder, the total cannot pass its
        // maximum and the difference never turns negative.
        const qint64 limit = std::min(maxAttachmentTotalBytes - total, maxAttachmentBytes);
        QByteArray bytes = archivefiles::readBounded(*resolved, limit, token, false);
        total += bytes.size();
        archive.assets.insert(path, std::move(bytes));
    }
    return archive;
}

QString ArchivePreparation::exported(const LibrarySnapshot &snapshot, const QString &libraryFolder,
                                     const QString &destination, const std::optional<QString> &password,
                                     const CancellationToken &token)
{
    QByteArray bytes;
    {
        // The archive holds the raw bytes of the attachments. This scope releases them before
        // encryption makes a further copy of the encoded text.
        const LibraryArchive archive = archiveOf(snapshot, libraryFolder, token);
        bytes = archive.encode();
    }
    token.throwIfCancelled();
    // Base64 grows the data by a third: the full 200,000,000 attachment bytes become 266,666,668
    // characters, which leaves about 33 million for the library and the keys. The import applies
    // the same limit to the decoded text, so an export that passes here will not be refused there
    // for its size.
    if (bytes.size() > maxArchiveTextBytes)
        throw FileError(Code::fileReadTooLarge);
    if (password)
        bytes = ArchiveEncryption::encrypt(bytes, *password);
    token.throwIfCancelled();

    // The temporary file goes into the destination's own folder because rename() cannot cross file
    // systems. The fresh UUID keeps two exports to the same folder from meeting.
    const QString folder = QFileInfo(destination).absolutePath();
    const QString temporary = folder + u'/' + exportPrefix() + uuidText(newUuid());
    archivefiles::writeNewPrivateFile(temporary, bytes, token);
    return temporary;
}

void ArchivePreparation::moveIntoPlace(const QString &temporaryFile, const QString &destination)
{
    const auto from = archivefiles::nativePath(temporaryFile);
    const auto to = archivefiles::nativePath(destination);
    if (!from || !to) {
        // The temporary file is removed on this path too, so the caller has nothing to clean up
        // after any exception from here.
        fs::removeTree(temporaryFile);
        throw PosixError(EINVAL);
    }
    if (::rename(from->constData(), to->constData()) != 0) {
        // errno is saved first because removing the file may overwrite it.
        const int err = errno;
        fs::removeTree(temporaryFile);
        throw PosixError(err);
    }
    // Syncing comes after the rename because it is the folder's entry that has changed. By then
    // the new backup is in place, so this step is the quiet variant and reports no error.
    fs::syncFolderQuietly(QFileInfo(destination).absolutePath());
}

bool ArchivePreparation::needsPassword(const QString &file)
{
    const auto native = archivefiles::nativePath(file);
    if (!native)
        throw PosixError(EINVAL);
    const int fd = ::open(native->constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw PosixError(errno);
    // Bytes of the buffer past got stay uninitialised, so later code must go by got and not by the
    // size of the array.
    char head[30];
    qsizetype got = 0;
    int err = 0;
    // read() may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. A file of 12 bytes gives 12, then 0, and leaves with got at 12. An
    // interrupted call is repeated and any other error is kept in err, so the descriptor is closed
    // before the exception is thrown.
    while (got < qsizetype(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (err)
        throw PosixError(err);
    // fromRawData() does not copy; it is enough here because head outlives the call and only a
    // bool leaves the function.
    return ArchiveEncryption::isEncrypted(QByteArray::fromRawData(head, got));
}

// ---- import ----

void ArchivePreparation::validate(const LibraryArchive &archive)
{
    const LibrarySnapshot &lib = archive.library;
    // decode() accepts any integer as the version, so this is where other versions are turned
    // away.
    if (archive.version != 1)
        corrupt();
    if (lib.clips.size() > maxClips || lib.collections.size() > maxCollections)
        corrupt();
    {
        // Identifiers must be unique because imported() maps old collection identifiers to new
        // ones; two collections sharing one would both send their clips to whichever was inserted
        // last.
        QSet<QUuid> ids;
        for (const Clip &c : lib.clips) {
            if (ids.contains(c.id))
                corrupt();
            ids.insert(c.id);
        }
        QSet<QUuid> collectionIds;
        for (const ClipCollection &c : lib.collections) {
            if (collectionIds.contains(c.id))
                corrupt();
            collectionIds.insert(c.id);
        }
    }
    if (archive.assets.size() > maxAssetEntries)
        corrupt();
    // The sum cannot overflow: at most 50,000 entries of at most 100,000,000 bytes make
    // 5,000,000,000,000, far below the limit of qint64. The entry count and each size are
    // therefore checked before the total is used.
    qint64 total = 0;
    for (const QByteArray &bytes : archive.assets) {
        if (bytes.size() > maxAttachmentBytes)
            corrupt();
        total += bytes.size();
    }
    if (total > maxAttachmentTotalBytes)
        corrupt();
    for (const Clip &c : lib.clips) {
        if (c.assetPaths.size() > maxPathsPerClip)
            corrupt();
        if (c.parts && c.parts->size() > maxPartsPerClip)
            corrupt();
    }
    for (const ClipCollection &c : lib.collections) {
        // A name made of white space alone counts as empty.
        if (text::trimmed(c.name).isEmpty() || text::longerThan(c.name, maxCollectionNameLength))
            corrupt();
        if (c.columns.size() > maxColumns)
            corrupt();
    }
    // The keys are checked even when no clip refers to them. Such unreferenced attachments are
    // accepted, but imported() stages from the clips' paths and leaves them out.
    for (auto it = archive.assets.cbegin(); it != archive.assets.cend(); ++it)
        if (!validPath(it.key()))
            corrupt();
    // Each referenced path needs its bytes in the archive. imported() relies on this when it takes
    // them with value(), which would otherwise quietly give an empty array for a missing key.
    for (const Clip &c : lib.clips)
        for (const QString &p : referencedPaths(c))
            if (!validPath(p) || !archive.assets.contains(p))
                corrupt();
}

PreparedLibraryImport ArchivePreparation::imported(const QString &source, const QString &libraryFolder,
                                                   const std::optional<QString> &password,
                                                   const CancellationToken &token)
{
    LibraryArchive archive;
    {
        QByteArray bytes = archivefiles::readBounded(source, maxBackupFileBytes, token, true);
        // An unencrypted backup goes straight on to decoding, and a password given for it is
        // ignored.
        if (ArchiveEncryption::isEncrypted(bytes))
            bytes = ArchiveEncryption::decrypt(bytes, password);
        token.throwIfCancelled();
        // The bound on the file is slightly larger than the bound on the text, so the text is
        // measured again once it is in its plain form.
        if (bytes.size() > maxArchiveTextBytes)
            throw FileError(Code::fileReadTooLarge);
        try {
            archive = LibraryArchive::decode(bytes);
        } catch (const DecodingError &e) {
            // The library reader refuses repeated identifiers and unknown library versions as a
            // whole; for a backup that is a damaged file like any other broken rule.
            if (e.description() == coding::kUnsupportedLibrary)
                corrupt();
            throw;
        }
    }
    token.throwIfCancelled();
    // Nothing has been written so far. A backup that breaks a rule is refused before the staging
    // folder exists.
    validate(archive);

    QStringList paths;
    {
        QSet<QString> seen;
        for (const Clip &c : std::as_const(archive.library.clips))
            for (const QString &p : referencedPaths(c))
                if (!seen.contains(p)) {
                    seen.insert(p);
                    paths.append(p);
                }
    }
    // Sorting makes the staging order, and with it entryFolders, follow the paths rather than the
    // order of the clips.
    std::sort(paths.begin(), paths.end());

    PreparedLibraryImport prepared;
    // Staging lies in the library folder beside Assets, so promote() only has to move folders
    // within it. The path is made absolute so that it still holds if the working directory
    // changes.
    prepared.staging = QFileInfo(libraryFolder).absoluteFilePath() + u'/' + importPrefix() + uuidText(newUuid());
    archivefiles::makePrivateFolder(prepared.staging);
    // From here on any failure, cancellation included, removes the whole staging folder, so single
    // files need no cleanup of their own.
    try {
        QHash<QString, QString> mapping;
        mapping.reserve(paths.size());
        for (const QString &path : std::as_const(paths)) {
            token.throwIfCancelled();
            // Just the last piece of the old path survives, shortened if need be. Each attachment
            // gets a folder of its own, so two files both called "photo.png" do not collide.
            const QString name = text::leftGraphemes(lastPiece(path), stagedNameLength);
            const QString entry = uuidText(newUuid());
            const QString entryFolder = prepared.staging + u'/' + entry;
            archivefiles::makePrivateFolder(entryFolder);
            prepared.entryFolders.append(entry);
            archivefiles::writeNewPrivateFile(entryFolder + u'/' + name, archive.assets.value(path), token);
            // The mapping already names the place the file will have after promote().
            // "Assets/a/b/photo.png" becomes "Assets/<new UUID>/photo.png", however deep the old
            // path was.
            mapping.insert(path, QStringLiteral("Assets/") + entry + u'/' + name);
            // The bytes are on disk now; drop them from memory as we go.
            archive.assets.remove(path);
        }

        LibrarySnapshot lib = std::move(archive.library);
        const Date now = Clock::now();
        // Fresh identifiers keep the imported collections apart from those of the live library,
        // even when a backup is imported into the library it came from. The map lets the clips
        // below follow their collections.
        QHash<QUuid, QUuid> collectionMap;
        for (ClipCollection &c : lib.collections) {
            const QUuid fresh = newUuid();
            collectionMap.insert(c.id, fresh);
            c.id = fresh;
            c.modifiedAt = now;
        }
        auto mapPaths = [&](const QStringList &list) {
            QStringList out;
            out.reserve(list.size());
            for (const QString &p : list) {
                const auto it = mapping.constFind(p);
                if (it != mapping.cend())
                    out.append(*it);
            }
            return out;
        };
        QList<Clip> renewed = lib.clips.toList();
        for (Clip &c : renewed) {
            token.throwIfCancelled();
            c.id = newUuid();
            c.modifiedAt = now;
            // The clip's own list takes in the paths of its parts as well. This must run before
            // the parts are rewritten: afterwards they would hold new paths, which are not keys of
            // the mapping and would be dropped.
            c.assetPaths = mapPaths(referencedPaths(c));
            if (c.parts)
                for (CombinedPart &part : *c.parts)
                    part.assetPaths = mapPaths(part.assetPaths);
            if (c.collectionID) {
                const auto it = collectionMap.constFind(*c.collectionID);
                // A clip that names a collection the backup does not contain ends up in no
                // collection.
                c.collectionID = it == collectionMap.cend() ? std::nullopt : std::optional<QUuid>(*it);
            }
            // An imported clip starts without shortcut, trigger or reminder, so it cannot compete
            // with or fire beside the live clips that may already have the same ones.
            c.customShortcut.reset();
            c.trigger.clear();
            c.reminder.reset();
            c.remindOnReturn = false;
            c.isDemo = false;
        }
        lib.clips = ClipList(renewed);
        prepared.library = std::move(lib);
    } catch (...) {
        fs::removeTree(prepared.staging);
        throw;
    }
    return prepared;
}

// ---- the prepared import ----

LibrarySnapshot PreparedLibraryImport::merged(const LibrarySnapshot &into) const
{
    // Checked before anything is copied, against the same limit a single backup has to meet.
    if (into.clips.size() + library.clips.size() > ArchivePreparation::maxClips)
        throw FileError(Code::fileReadTooLarge);
    LibrarySnapshot result = into;
    QHash<QUuid, QUuid> map;
    for (const ClipCollection &c : library.collections) {
        // Collections are matched by name, ignoring case, so "work" joins an existing "Work". The
        // search also covers collections appended earlier in this loop, so two imported
        // collections of the same name become one.
        const auto match = std::find_if(result.collections.cbegin(), result.collections.cend(),
                                        [&](const ClipCollection &x) {
                                            return x.name.compare(c.name, Qt::CaseInsensitive) == 0;
                                        });
        if (match != result.collections.cend()) {
            map.insert(c.id, match->id);
        } else {
            // A collection without a match keeps its identifier but is still entered, because a
            // clip whose collection is not in the map loses it below.
            map.insert(c.id, c.id);
            result.collections.append(c);
        }
    }
    // insert() replaces an earlier value, so walking from the end leaves the lowest index for each
    // identifier.
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = result.collections.size() - 1; i >= 0; --i)
        position.insert(result.collections.at(i).id, i); // the first of equal identifiers wins
    result.clips.reserve(into.clips.size() + library.clips.size());
    // Copied by value because the prepared import is const here; merged() can be called again, for
    // example against a newer live library.
    for (Clip k : library.clips) {
        if (k.collectionID) {
            const auto it = map.constFind(*k.collectionID);
            k.collectionID = it == map.cend() ? std::nullopt : std::optional<QUuid>(*it);
        }
        if (k.collectionID) {
            const auto at = position.constFind(*k.collectionID);
            if (at != position.cend()) {
                const ClipCollection &x = result.collections.at(*at);
                if (!x.columns.contains(k.column))
                    k.column = x.columns.isEmpty() ? QStringLiteral("Saved") : x.columns.first();
            }
        }
        result.clips.append(std::move(k));
    }
    return result;
}

void PreparedLibraryImport::promote(const QString &libraryFolder)
{
    const QString assets = libraryFolder + QStringLiteral("/Assets");
    for (const QString &entry : std::as_const(entryFolders)) {
        // Entries already moved are skipped, so calling promote() again after a success moves
        // nothing twice.
        if (promoted.contains(entry))
            continue;
        try {
            fs::moveNoReplace(staging + u'/' + entry, assets + u'/' + entry);
        } catch (...) {
            // This undoes all entries in promoted. The exceptions rollback() meets are handled
            // inside it, so the throw below still passes on the error of the failed move.
            rollback(libraryFolder);
            throw;
        }
        promoted.append(entry);
    }
    fs::syncFolderQuietly(assets);
}

void PreparedLibraryImport::rollback(const QString &libraryFolder) noexcept
{
    const QString assets = libraryFolder + QStringLiteral("/Assets");
    // Entries that cannot be moved back stay in promoted, so the list keeps telling what lies in
    // Assets and a later rollback() tries them again.
    QStringList stillPromoted;
    for (const QString &entry : std::as_const(promoted)) {
        try {
            fs::moveNoReplace(assets + u'/' + entry, staging + u'/' + entry);
        } catch (...) {
            stillPromoted.append(entry);
        }
    }
    promoted = stillPromoted;
}

void PreparedLibraryImport::cleanup() const noexcept { fs::removeTree(staging); }

QCoro::Task<void> PreparedLibraryImport::cleanupAsync() const
{
    QCoro::Task<void> removal = BackgroundFileIO::remove(staging);
    co_await removal;
}

// ---- asynchronous forms ----

QCoro::Task<QString> ArchivePreparation::exportedAsync(LibrarySnapshot snapshot, QString libraryFolder,
                                                       QString destination, std::optional<QString> password,
                                                       CancellationToken token)
{
    // take() empties the parameter, which would otherwise stay in the coroutine's frame for as
    // long as the work runs.
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    std::function<QCoro::Task<void>(QString)> discard = [](QString temporary) {
        return BackgroundFileIO::remove(std::move(temporary));
    };
    QCoro::Task<QString> work = BackgroundFileIO::run(
        std::move(token),
        [snapshot = std::move(snapshot), libraryFolder = std::move(libraryFolder),
         destination = std::move(destination), secret](const CancellationToken &t) {
            return exported(snapshot, libraryFolder, destination, secret->value(), t);
        },
        discard);
    // Gives up this coroutine's share before waiting. The job then holds the last one, and the
    // password is wiped when the job is destroyed, not when the caller gets round to the result.
    secret.reset();
    QString temporary = co_await work;
    co_return temporary;
}

QCoro::Task<bool> ArchivePreparation::needsPasswordAsync(QString file, CancellationToken token)
{
    // The check creates no file, so no discard function is needed, and being a single short read
    // it does not look at the token.
    QCoro::Task<bool> work = BackgroundFileIO::run(
        std::move(token), [file = std::move(file)](const CancellationToken &) { return needsPassword(file); });
    const bool sealed = co_await work;
    co_return sealed;
}

QCoro::Task<PreparedLibraryImport> ArchivePreparation::importedAsync(QString source, QString libraryFolder,
                                                                     std::optional<QString> password,
                                                                     CancellationToken token)
{
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    // A prepared import owns a folder on disk, so dropping the object alone would leave the staged
    // attachments behind.
    std::function<QCoro::Task<void>(PreparedLibraryImport)> discard = [](PreparedLibraryImport prepared) {
        return BackgroundFileIO::remove(prepared.staging);
    };
    QCoro::Task<PreparedLibraryImport> work = BackgroundFileIO::run(
        std::move(token),
        [source = std::move(source), libraryFolder = std::move(libraryFolder), secret](const CancellationToken &t) {
            return imported(source, libraryFolder, secret->value(), t);
        },
        discard);
    // As in exportedAsync(), the job is left as the last holder of the password.
    secret.reset();
    PreparedLibraryImport prepared = co_await work;
    co_return prepared;
}

} // namespace ondrel
