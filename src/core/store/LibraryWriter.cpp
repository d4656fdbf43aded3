#include "LibraryWriter.h"

#include "io/AssetPaths.h"
#include "io/FileSystem.h"
#include "CrashSteps.h"
#include "Pruning.h"
#include "util/ContentHash.h"
#include "model/LibraryCoding.h"
#include "util/Errors.h"

namespace ondrel {

void HeldAssets::hold(const QSet<QString> &folderKeys)
{
    const std::lock_guard lock(m_mutex);
    for (const QString &key : folderKeys)
        ++m_counts[key];
}

void HeldAssets::release(const QSet<QString> &folderKeys)
{
    const std::lock_guard lock(m_mutex);
    for (const QString &key : folderKeys) {
        auto it = m_counts.find(key);
        if (it != m_counts.end() && --*it <= 0)
            m_counts.erase(it);
    }
}

bool HeldAssets::isHeld(const QString &folderKey) const
{
    const std::lock_guard lock(m_mutex);
    return m_counts.contains(folderKey);
}

} // namespace ondrel

namespace ondrel::librarywriter {

namespace {

QString describe(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->description();
    return QString::fromLocal8Bit(e.what());
}

// Deletes every entry of Assets that no clip (library, undo batches, backup) refers to.
void cleanOrphans(const LibraryWriteJob &job, QSet<QString> keys, const std::optional<QSet<QString>> &backupKeys)
{
    if (fs::exists(markerPath(job.directory)))
        return;

    for (const QList<Clip> &batch : job.deletedBatches)
        Pruning::addFolderKeys(batch, keys);
    if (backupKeys) {
        keys.unite(*backupKeys);
    } else if (fs::exists(backupPath(job.directory))) {
        try {
            Pruning::addFolderKeys(coding::decodeLibrary(fs::readAll(backupPath(job.directory), fs::kMaxLibraryFileBytes)).clips, keys);
        } catch (const std::exception &) {
            // An unreadable backup refers to nothing.
        }
    }

    // Listed and removed through the folder itself, never through a link in its place.
    const QString prefix = AssetPaths::kFolderName + u'/';
    try {
        fs::removeEntriesWhere(
            assetsPath(job.directory),
            [&](const QString &name) {
                const QString key = prefix + name;
                return !keys.contains(key) && !(job.held && job.held->isHeld(key));
            },
            fs::Links::refuse);
    } catch (const std::exception &) {
    }
}

} // namespace

QString libraryPath(const QString &directory) { return directory + QStringLiteral("/library.json"); }
QString backupPath(const QString &directory) { return directory + QStringLiteral("/library.backup.json"); }
QString assetsPath(const QString &directory) { return directory + u'/' + AssetPaths::kFolderName; }
QString markerPath(const QString &directory) { return directory + QStringLiteral("/recovery-assets-preserved"); }

LibraryWriteOutcome write(const LibraryWriteJob &job)
{
    LibraryWriteOutcome outcome;
    crashsteps::reached("rewrite.begin");
    try {
        const QString library = libraryPath(job.directory);
        const QString backup = backupPath(job.directory);
        // The file on disk is read and decoded first: one that cannot be read is never
        // overwritten, and a readable one becomes the backup.
        std::optional<QSet<QString>> previousKeys;
        if (const auto current = AtomicFile::identityOf(library)) {
            if (job.known && job.known->identity == *current && current->isPrivateFile()) {
                // Exactly the file this store read or wrote itself: what it refers to is known,
                // and the backup becomes a second name of it (the same bytes, without copying).
                previousKeys = job.known->folderKeys;
                if (job.housekeeping)
                    AtomicFile::link(library, backup);
            } else {
                // Replaced, edited or written by another writer: decode it first.
                const QByteArray previous = fs::readAll(library, fs::kMaxLibraryFileBytes);
                previousKeys.emplace();
                Pruning::addFolderKeys(coding::decodeLibrary(previous).clips, *previousKeys);
                if (job.housekeeping)
                    AtomicFile::write(backup, previous);
            }
        }
        QSet<QString> writtenKeys;
        Pruning::addFolderKeys(job.snapshot.clips, writtenKeys);
        const LibrarySnapshot &snapshot = job.snapshot;
        ContentHash digest;
        const AtomicFile::Identity identity = AtomicFile::write(
            library,
            AtomicFile::Producer([&snapshot, &digest](const AtomicFile::Put &put) {
                coding::encodeLibrary(snapshot, [&](const char *data, qsizetype size) {
                    digest.add(data, size);
                    put(data, size);
                });
            }),
            [&] {
                crashsteps::reached("rewrite.written");
                if (job.beforeReplace)
                    job.beforeReplace(changejournal::LibraryBase{true, digest.value(), digest.size()});
                crashsteps::reached("rewrite.marked");
            });
        crashsteps::reached("rewrite.replaced");
        outcome.library = changejournal::LibraryBase{true, digest.value(), digest.size()};
        outcome.saved = true;
        outcome.written = std::make_shared<const WrittenLibrary>(WrittenLibrary{identity, writtenKeys});
        // The backup now holds exactly the previous file, whose references are already known.
        if (job.housekeeping)
            cleanOrphans(job, std::move(writtenKeys), previousKeys);
    } catch (const std::exception &e) {
        if (!outcome.saved) {
            outcome.error = describe(e);
            outcome.failure = std::current_exception();
        }
    }
    return outcome;
}

} // namespace ondrel::librarywriter
