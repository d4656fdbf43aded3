#pragma once

#include "ChangeJournal.h"
#include "io/AtomicFile.h"
#include "model/Models.h"

#include <QSet>
#include <QString>

#include <QHash>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace ondrel {

// The library file as the store last read or wrote it: which version of the file it is, and
// the attachment folders its clips refer to. A file with the same identity is known to be
// readable without decoding it again.
struct WrittenLibrary {
    AtomicFile::Identity identity;
    QSet<QString> folderKeys;
};

// Attachment folders that are in Assets before any written library refers to them (an import
// being committed). The writer's orphan cleanup, on its own thread, leaves them alone.
class HeldAssets {
public:
    void hold(const QSet<QString> &folderKeys);
    void release(const QSet<QString> &folderKeys);
    bool isHeld(const QString &folderKey) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_counts;
};

// Holds folders for as long as it lives.
class AssetHold {
public:
    AssetHold(std::shared_ptr<HeldAssets> held, QSet<QString> folderKeys)
        : m_held(std::move(held)), m_keys(std::move(folderKeys))
    {
        m_held->hold(m_keys);
    }
    ~AssetHold() { m_held->release(m_keys); }
    AssetHold(const AssetHold &) = delete;
    AssetHold &operator=(const AssetHold &) = delete;

private:
    std::shared_ptr<HeldAssets> m_held;
    QSet<QString> m_keys;
};

// One write of the library, done on the writer's thread from an immutable snapshot.
struct LibraryWriteJob {
    QString directory;
    LibrarySnapshot snapshot;
    // The previous file becomes the backup and unreferenced attachments are removed afterwards.
    bool housekeeping = true;
    std::shared_ptr<const WrittenLibrary> known;
    // Clips kept for undo: their attachments stay.
    QList<QList<Clip>> deletedBatches;
    std::shared_ptr<const HeldAssets> held;
    // Called with the new file's content digest once it is complete under its temporary name,
    // just before it replaces library.json (the journal records the fold there).
    std::function<void(const changejournal::LibraryBase &)> beforeReplace;
};

struct LibraryWriteOutcome {
    bool saved = false;
    // The failure's sentence (without the "Changes could not be saved. " prefix).
    QString error;
    std::exception_ptr failure;
    // What the file holds now; none when unknown (a failed write may have replaced nothing or
    // left the file as another writer made it).
    std::shared_ptr<const WrittenLibrary> written;
    // The content of the library.json written.
    changejournal::LibraryBase library;
};

namespace librarywriter {

QString libraryPath(const QString &directory);
QString backupPath(const QString &directory);
QString assetsPath(const QString &directory);
QString markerPath(const QString &directory);

// The save's steps: the file on disk is read and decoded first (unless it is exactly the one
// `known` describes) and never overwritten when it cannot be read; with housekeeping the
// previous file becomes the backup; the new library replaces the file atomically (0600); then,
// with housekeeping, attachment folders nothing refers to are removed. Never throws.
LibraryWriteOutcome write(const LibraryWriteJob &job);

} // namespace librarywriter
} // namespace ondrel
