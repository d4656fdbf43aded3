#pragma once

#include "AwaitTask.h"

#include "TempLibrary.h"

#include "model/LibraryCoding.h"
#include "model/Models.h"
#include "io/AtomicFile.h"
#include "store/ClipCombiner.h"
#include "store/ClipStore.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

// How QCOMPARE prints an edit's status.
inline char *toString(EditStatus status)
{
    switch (status) {
    case EditStatus::done:
        return qstrdup("done");
    case EditStatus::unchanged:
        return qstrdup("unchanged");
    case EditStatus::notFound:
        return qstrdup("notFound");
    case EditStatus::refused:
        return qstrdup("refused");
    }
    return qstrdup("?");
}

} // namespace ondrel

namespace ondrel::test {

// Permission bits of a file or folder (not following a link), or -1 when it is missing.
inline int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

inline Clip makeClip(const QString &text, Date lastUsed = Date(7.0e8))
{
    Clip c = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    c.createdAt = lastUsed;
    c.modifiedAt = lastUsed;
    c.lastUsedAt = lastUsed;
    return c;
}

inline Clip makeImageClip(const QString &folder)
{
    Clip c = makeClip(QStringLiteral("picture"));
    c.kind = ClipKind::image;
    c.assetPaths = {QStringLiteral("Assets/") + folder + QStringLiteral("/photo.png")};
    return c;
}

inline LibrarySnapshot snapshotWith(const QList<Clip> &clips)
{
    LibrarySnapshot s;
    s.clips = clips;
    return s;
}

inline QByteArray encoded(const QList<Clip> &clips) { return coding::encodeLibrary(snapshotWith(clips)); }

// Whether the insertion's write, once settled, holds the clip.
inline bool stored(ClipStore &store, const ClipStore::InsertResult &result)
{
    store.wait(result.saved);
    return result.stored();
}
inline bool stored(ClipStore &store, const ClipCombiner::Result &result)
{
    store.wait(result.insertion.saved);
    return result.stored();
}

// An edit that changed nothing: it has the expected status and its ticket is already settled
// as not written.
inline bool changedNothing(const EditResult &result, EditStatus expected)
{
    return result.status == expected && result.saved.isFinished() && result.saved.resultCount() > 0
           && !result.saved.result();
}

// The clip with this identifier in the list, or null.
inline const Clip *find(const ClipList &clips, const QUuid &id)
{
    for (const Clip &c : clips) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Replaces the store's library and waits for its write; true when it was written.
inline bool seed(ClipStore &store, LibrarySnapshot library) { return store.wait(store.replaceLibrary(std::move(library))); }
inline bool seed(ClipStore &store, const QList<Clip> &clips) { return seed(store, snapshotWith(clips)); }

// Delivers what the store posted to the main thread (continuations of settled writes, such as a
// toast shown once a write succeeded).
inline void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A store that needs recovery while it holds `library` in memory: its library file cannot be
// read, and the recovery from a file holding `library` failed at its save. Afterwards
// library.json is missing (moved aside as library-recovery-*.json) and the store writes nothing.
inline std::unique_ptr<ClipStore> storeNeedingRecoveryWith(const TempLibrary &tmp, const LibrarySnapshot &library)
{
    tmp.write(QStringLiteral("library.json"), "not a library");
    tmp.write(QStringLiteral("chosen.json"), coding::encodeLibrary(library));
    auto store = std::make_unique<ClipStore>(tmp.path());
    int writes = 0;
    // The recovery marker is written; the library's save fails.
    AtomicFile::WriteOverride failAfterMarker([&writes](int fd, const char *data, qint64 size) -> qint64 {
        if (++writes == 1)
            return qint64(::write(fd, data, size_t(size)));
        errno = EIO;
        return -1;
    });
    try {
        finish(store->recover(tmp.file(QStringLiteral("chosen.json"))));
        qFatal("the recovery meant to fail succeeded");
    } catch (const FileError &) {
    }
    if (!store->needsRecovery() || store->clips().size() != library.clips.size())
        qFatal("the store does not hold the library while it needs recovery");
    return store;
}

// Names in a folder that look like left-over temporary files of the atomic writer.
inline QStringList temporaryFilesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace ondrel::test
