#include "ClipStore.h"

#include "AssetPaths.h"
#include "AtomicFile.h"
#include "FileSystem.h"
#include "Pruning.h"
#include "StoreLeftovers.h"
#include "model/LibraryCoding.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QDir>
#include <QLockFile>
#include <QSet>

#include <openssl/evp.h>

namespace ondrel {

namespace {

// library.json is gone while its backup copy is still there: starting an empty library would
// let the second save overwrite that copy (and the cleanup delete its attachments).
class LibraryMissingError final : public Error {
public:
    QString description() const override
    {
        return QStringLiteral("The library file is missing, but its backup copy “library.backup.json” is "
                              "there.");
    }
};

// Any failure as its user-facing sentence (errors outside our own types keep their text).
QString describe(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->description();
    return QString::fromLocal8Bit(e.what());
}

LibrarySnapshot readLibrary(const QString &path) { return coding::decodeLibrary(fs::readAll(path, fs::kMaxLibraryFileBytes)); }

} // namespace

// The library file as this store last read or wrote it: which version of the file it is, and
// its clips. A file with the same identity is known to be readable without decoding it again.
struct ClipStore::WrittenLibrary {
    AtomicFile::Identity identity;
    // The attachment folders its clips refer to (kept instead of the clips themselves, so the
    // library list is not shared and copied on the next change).
    QSet<QString> folderKeys;
};

ClipStore::ClipStore(const QString &directory, QObject *parent)
    : QObject(parent), m_directory(QDir::cleanPath(QDir(directory).absolutePath()))
{
    open();
}

ClipStore::~ClipStore() = default;

QString ClipStore::pathInLibrary(const QString &name) const { return m_directory + u'/' + name; }
QString ClipStore::libraryPath() const { return pathInLibrary(kLibraryFileName); }
QString ClipStore::backupPath() const { return pathInLibrary(kBackupFileName); }
QString ClipStore::assetsPath() const { return pathInLibrary(AssetPaths::kFolderName); }

void ClipStore::open()
{
    try {
        fs::makePrivateFolders(assetsPath());
        // Folders that already existed are made private as well.
        fs::setMode(m_directory, 0700, fs::Links::follow);
        fs::setMode(assetsPath(), 0700);
    } catch (const std::exception &e) {
        enterNeedsRecovery(kOpenFailedPrefix + describe(e));
        return;
    }

    auto lock = std::make_unique<QLockFile>(pathInLibrary(kLockFileName));
    // A lock is stale only when its process is gone, however long the holder has been running.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            enterNeedsRecovery(kOpenElsewhereMessage);
        else
            enterNeedsRecovery(kOpenFailedPrefix + QStringLiteral("The library’s lock file couldn’t be created."));
        return;
    }
    m_lock = std::move(lock);
    m_ownsLibrary = true;
    StoreLeftovers::removeStale(m_directory);
    // The lock file holds only a process number and a host name; it is made private all the same.
    try {
        fs::setMode(pathInLibrary(kLockFileName), 0600);
    } catch (const Error &) {
    }

    try {
        if (fs::exists(libraryPath())) {
            const auto before = AtomicFile::identityOf(libraryPath());
            m_snapshot = coding::decodeLibrary(fs::readAll(libraryPath(), fs::kMaxLibraryFileBytes));
            // Only a file that did not change while it was read counts as known.
            if (before && before == AtomicFile::identityOf(libraryPath()))
            {
                QSet<QString> keys;
                Pruning::addFolderKeys(m_snapshot.clips, keys);
                m_written = std::make_unique<WrittenLibrary>(WrittenLibrary{*before, std::move(keys)});
            }
        } else if (fs::exists(backupPath())) {
            bool backupReadable = false;
            try {
                readLibrary(backupPath());
                backupReadable = true;
            } catch (const std::exception &) {
            }
            if (backupReadable)
                throw LibraryMissingError();
        }
    } catch (const std::exception &e) {
        m_snapshot = LibrarySnapshot();
        enterNeedsRecovery(kOpenFailedPrefix + describe(e));
        return;
    }
    prune(Clock::now());
}

void ClipStore::enterNeedsRecovery(const QString &message)
{
    setNeedsRecovery(true);
    setError(message);
}

void ClipStore::setNeedsRecovery(bool value)
{
    if (m_needsRecovery == value)
        return;
    m_needsRecovery = value;
    emit needsRecoveryChanged(value);
}

void ClipStore::setSnapshot(LibrarySnapshot snapshot)
{
    m_snapshot = std::move(snapshot);
    emit snapshotChanged(m_snapshot);
}

void ClipStore::setError(const QString &error)
{
    if (m_error == error && m_error.isNull() == error.isNull())
        return;
    m_error = error;
    emit errorChanged(m_error);
}

void ClipStore::setToast(const QString &toast)
{
    if (m_toast == toast && m_toast.isNull() == toast.isNull())
        return;
    m_toast = toast;
    emit toastChanged(m_toast);
}

bool ClipStore::save()
{
    if (m_needsRecovery || !m_ownsLibrary)
        return false;
    try {
        write(m_snapshot);
        return true;
    } catch (const std::exception &e) {
        setError(kSaveFailedPrefix + describe(e));
        return false;
    }
}

void ClipStore::write(const LibrarySnapshot &snapshot, bool housekeeping)
{
    // The file on disk is read and decoded first: one that cannot be read is never overwritten,
    // and a readable one becomes the backup.
    std::optional<QSet<QString>> previousKeys;
    if (const auto current = AtomicFile::identityOf(libraryPath())) {
        if (m_written && m_written->identity == *current && current->isPrivateFile()) {
            // Exactly the file this store read or wrote itself: what it refers to is known, and
            // the backup becomes a second name of it (the same bytes, without copying them).
            previousKeys = m_written->folderKeys;
            if (housekeeping)
                AtomicFile::link(libraryPath(), backupPath());
        } else {
            // Replaced, edited or written by another writer: decode it first.
            const QByteArray previous = fs::readAll(libraryPath(), fs::kMaxLibraryFileBytes);
            previousKeys.emplace();
            Pruning::addFolderKeys(coding::decodeLibrary(previous).clips, *previousKeys);
            if (housekeeping)
                AtomicFile::write(backupPath(), previous);
        }
    }
    QSet<QString> writtenKeys;
    Pruning::addFolderKeys(snapshot.clips, writtenKeys);
    m_written.reset();
    const AtomicFile::Identity written = AtomicFile::write(
        libraryPath(), AtomicFile::Producer([&snapshot](const AtomicFile::Put &put) { coding::encodeLibrary(snapshot, put); }));
    m_written = std::make_unique<WrittenLibrary>(WrittenLibrary{written, writtenKeys});
    // The backup now holds exactly the previous file, whose references are already known.
    if (housekeeping)
        cleanOrphans(std::move(writtenKeys), previousKeys);
}

void ClipStore::cleanOrphans(QSet<QString> keys, const std::optional<QSet<QString>> &backupKeys)
{
    if (fs::exists(pathInLibrary(kRecoveryMarkerName)))
        return;

    for (const QList<Clip> &batch : std::as_const(m_deletedBatches))
        Pruning::addFolderKeys(batch, keys);
    if (backupKeys) {
        keys.unite(*backupKeys);
    } else if (fs::exists(backupPath())) {
        try {
            Pruning::addFolderKeys(readLibrary(backupPath()).clips, keys);
        } catch (const std::exception &) {
            // An unreadable backup refers to nothing.
        }
    }

    const QString prefix = AssetPaths::kFolderName + u'/';
    QSet<QString> keepNames;
    for (const QString &key : std::as_const(keys)) {
        if (key.startsWith(prefix))
            keepNames.insert(key.mid(prefix.size()));
    }
    try {
        fs::removeEntriesNotIn(assetsPath(), keepNames);
    } catch (const std::exception &) {
    }
}

void ClipStore::recover(const QString &path)
{
    if (!m_ownsLibrary)
        throw FileError(FileError::Code::fileWriteNoPermission, QStringLiteral("the library is not locked by this store"));

    LibrarySnapshot chosen = readLibrary(path);

    QSet<QUuid> clipIDs;
    clipIDs.reserve(chosen.clips.size());
    for (const Clip &c : std::as_const(chosen.clips)) {
        if (clipIDs.contains(c.id))
            throw FileError(FileError::Code::fileReadCorruptFile, QStringLiteral("repeated clip identifier"));
        clipIDs.insert(c.id);
        for (const QString &asset : c.assetPaths) {
            if (!assetURL(asset))
                throw FileError(FileError::Code::fileReadCorruptFile, QStringLiteral("attachment path outside the library"));
        }
    }
    QSet<QUuid> collectionIDs;
    for (const ClipCollection &c : std::as_const(chosen.collections)) {
        if (collectionIDs.contains(c.id))
            throw FileError(FileError::Code::fileReadCorruptFile, QStringLiteral("repeated collection identifier"));
        collectionIDs.insert(c.id);
    }

    AtomicFile::write(pathInLibrary(kRecoveryMarkerName), kRecoveryMarkerText.toUtf8());
    if (fs::exists(libraryPath())) {
        const QString aside =
            pathInLibrary(QStringLiteral("library-recovery-") + uuidText(newUuid()) + QStringLiteral(".json"));
        fs::moveNoReplace(libraryPath(), aside);
        fs::syncFolder(m_directory);
    }

    setSnapshot(std::move(chosen));
    setNeedsRecovery(false);
    clearError();
    if (save()) {
        setToast(kRecoveredToast);
        return;
    }
    setNeedsRecovery(true);
    throw FileError(FileError::Code::fileWriteUnknown);
}

void ClipStore::prune(Date now)
{
    if (m_needsRecovery)
        return;
    LibrarySnapshot next = m_snapshot;
    if (Pruning::prune(next, now))
        setSnapshot(std::move(next));
}

std::optional<QUrl> ClipStore::assetURL(const QString &relativePath) const
{
    const auto resolved = AssetPaths::resolve(m_directory, relativePath);
    if (!resolved)
        return std::nullopt;
    return QUrl::fromLocalFile(*resolved);
}

} // namespace ondrel
