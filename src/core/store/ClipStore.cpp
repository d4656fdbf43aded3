#include "ClipStore.h"

#include "BoardColumns.h"
#include "ClipCombiner.h"
#include "LibraryBackup.h"
#include "MultiClip.h"
#include "StagedImport.h"
#include "capture/CapturePreferences.h"
#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "LibraryWriter.h"
#include "Pruning.h"
#include "StoreLeftovers.h"
#include "CrashSteps.h"
#include "json/JsonReader.h"
#include "model/LibraryCoding.h"
#include "util/Clock.h"
#include "util/ContentHash.h"
#include "util/Errors.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QHash>
#include <QLockFile>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <malloc.h>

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

QHash<QUuid, ClipRef> buildIndex(const ClipList &clips)
{
    QHash<QUuid, ClipRef> index;
    index.reserve(clips.size());
    for (const ClipRef &ref : clips.refs())
        index.insert(ref->id, ref);
    return index;
}

using changejournal::sameContent;

bool isFinite(Date date) { return std::isfinite(date.toUnix()); }

// The preferences of a library document without parsing the whole of it (capture waits for
// them): the top-level key "preferences" comes after the clips, and since a quote inside a JSON
// string is always escaped, the key's bytes `"preferences":` appear nowhere but as a key, which
// only the top level has. The object after it is cut out by its braces (strings skipped) and
// parsed alone. None when the document does not look like that; the whole parse decides then,
// and it decides in any case once the clips are read.
std::optional<Preferences> preferencesAlone(const QByteArray &document)
{
    static constexpr char kKey[] = "\"preferences\":";
    const qsizetype key = document.lastIndexOf(kKey);
    if (key < 0)
        return std::nullopt;
    const qsizetype begin = key + qsizetype(sizeof kKey) - 1;
    if (begin >= document.size() || document.at(begin) != '{')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    for (qsizetype at = begin; at < document.size(); ++at) {
        const char c = document.at(at);
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            try {
                const auto parsed = json::JsonDocument::parse(document.mid(begin, at + 1 - begin));
                return coding::readPreferences(parsed->root().toObject());
            } catch (const std::exception &) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Leaves room before the first clip of the list, so that the clips added at the top next do not
// move the whole list to a larger place (at 50,000 clips, a megabyte of fresh memory for the
// first copy after opening). A list grown at its front keeps part of the new room there.
void makeRoomAtTop(ClipList &clips)
{
    if (clips.isEmpty())
        return;
    QList<ClipRef> refs = clips.refs();
    clips = ClipList();
    refs.prepend(ClipRef());
    refs.removeFirst();
    clips = ClipList(std::move(refs));
}

EditResult notDone(EditStatus status) { return EditResult{status, QtFuture::makeReadyFuture(false)}; }

} // namespace

// What opening learns before it decodes the clips: the library.json and journal it read, and
// the preferences they hold (enough to decide and journal a capture).
struct ClipStore::Head {
    changejournal::LibraryBase base;
    changejournal::Reading journal;
    Preferences preferences;
};

// What opening found, made on the thread that read the file.
struct ClipStore::Opened {
    LibrarySnapshot snapshot;
    QHash<QUuid, ClipRef> index;
    QMultiHash<quint64, QUuid> byContent;
    PruningTally tally;
    std::shared_ptr<const WrittenLibrary> written;
    // The library.json read, and what its journal held.
    changejournal::LibraryBase base;
    changejournal::Reading journal;
    // Set when the library cannot be opened.
    std::optional<QString> failure;

    // Reads the library folder. `headKnown`, when given, is called on the reading thread once
    // the files are read and checked and the preferences known, before the clips are decoded.
    static std::shared_ptr<Opened> read(const QString &directory, const std::function<void(Head)> &headKnown = {})
    {
        auto opened = std::make_shared<Opened>();
        const QString library = librarywriter::libraryPath(directory);
        const QString backup = librarywriter::backupPath(directory);
        try {
            std::shared_ptr<json::JsonDocument> document;
            std::optional<AtomicFile::Identity> before;
            QByteArray bytes;
            std::optional<Preferences> preferences;
            bool parseLater = false;
            if (fs::exists(library)) {
                before = AtomicFile::identityOf(library);
                bytes = fs::readAll(library, fs::kMaxLibraryFileBytes);
                opened->base = changejournal::LibraryBase{true, ContentHash::of(bytes), bytes.size()};
                // Capture may start before the document is parsed when its preferences are found
                // alone.
                if (headKnown)
                    preferences = preferencesAlone(bytes);
                if (!preferences) {
                    document = json::JsonDocument::parse(bytes);
                    bytes = QByteArray();
                }
                parseLater = preferences.has_value();
            } else if (fs::exists(backup)) {
                bool backupReadable = false;
                try {
                    readLibrary(backup);
                    backupReadable = true;
                } catch (const std::exception &) {
                }
                if (backupReadable)
                    throw LibraryMissingError();
            }
            // The changes saved since library.json was last written: read and checked now,
            // applied once the clips are there. Later appends are the running store's own.
            changejournal::Scan journal;
            const QString journalFile = changejournal::path(directory);
            if (fs::exists(journalFile)) {
                QByteArray lines;
                try {
                    lines = fs::readAll(journalFile, fs::kMaxLibraryFileBytes);
                } catch (const Error &e) {
                    throw changejournal::JournalError(e.description());
                }
                journal = changejournal::scanBytes(lines, opened->base);
            }
            if (headKnown) {
                if (!preferences) {
                    preferences.emplace();
                    if (document) {
                        if (const auto p = document->root().toObject().object("preferences"))
                            preferences = coding::readPreferences(*p);
                    }
                }
                headKnown(Head{opened->base, journal.reading, changejournal::preferencesAfter(journal, *preferences)});
            }
            crashsteps::reached("open.decode");
            if (parseLater) {
                document = json::JsonDocument::parse(bytes);
                bytes = QByteArray();
            }
            if (document) {
                opened->snapshot = coding::readLibrary(document->root().toObject());
                document.reset();
                // Only a file that did not change while it was read counts as known.
                if (before && before == AtomicFile::identityOf(library)) {
                    QSet<QString> keys;
                    Pruning::addFolderKeys(opened->snapshot.clips, keys);
                    opened->written = std::make_shared<const WrittenLibrary>(WrittenLibrary{*before, std::move(keys)});
                }
            }
            changejournal::applyScan(journal, opened->snapshot);
            opened->journal = journal.reading;
            makeRoomAtTop(opened->snapshot.clips);
        } catch (const std::exception &e) {
            opened->snapshot = LibrarySnapshot();
            opened->written.reset();
            opened->failure = kOpenFailedPrefix + describe(e);
        }
        opened->index = buildIndex(opened->snapshot.clips);
        opened->byContent = ClipStore::buildContentIndex(opened->snapshot.clips);
        opened->tally = PruningTally::of(opened->snapshot.clips);
        // The reader's buffers are gone: give their pages back rather than keeping them.
        malloc_trim(0);
        return opened;
    }
};

// What one job of the writer did: the records it appended, the rewrite it made.
struct StoreWriteOutcome {
    bool appended = true;
    QString appendError;
    std::exception_ptr appendFailure;
    bool rewrote = false;
    LibraryWriteOutcome rewrite;
    qint64 journalBytes = 0;
    bool journalHoldsChanges = false;
};

struct ClipStore::Handoff {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    StoreWriteOutcome outcome;
    // What the job covered.
    bool hadRecords = false;
    bool rewrite = false;
    quint64 serial = 0;

    void finish()
    {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        condition.notify_all();
    }
    void waitUntilDone()
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [this] { return done; });
    }
};

// One pending or running write and everyone waiting for it.
struct ClipStore::Waiting {
    QPromise<bool> promise;
    QFuture<bool> future;
    bool housekeeping = true;
    // Some change it covers was not journalled: only a rewrite saves it.
    bool needsRewrite = false;
    quint64 job = 0;

    Waiting()
    {
        future = promise.future();
        promise.start();
    }
    void settle(bool saved)
    {
        promise.addResult(saved);
        promise.finish();
    }
};

ClipStore::ClipStore(const QString &directory, QObject *parent) : ClipStore(directory, Loading::now, parent) {}

ClipStore::ClipStore(const QString &directory, Loading loading, QObject *parent)
    : QObject(parent), m_directory(QDir::cleanPath(QDir(directory).absolutePath())),
      m_writerPool(std::make_unique<QThreadPool>()), m_heldAssets(std::make_shared<HeldAssets>()),
      m_journal(std::make_shared<changejournal::Writer>(m_directory)),
      m_multiClip(std::make_unique<MultiClip>(*this)), m_combiner(std::make_unique<ClipCombiner>(*this)),
      m_boardColumns(std::make_unique<BoardColumns>(*this)), m_backup(std::make_unique<LibraryBackup>(*this)),
      m_stagedImport(std::make_unique<StagedImport>(*this))
{
    // glibc raises its trim threshold once a large buffer is freed (the library file read at
    // opening), after which the heaps of worker threads keep for good what a rewrite or a read
    // freed at their top, and malloc_trim does not shrink them: a fixed threshold gives it back.
    static std::once_flag fixedTrimThreshold;
    std::call_once(fixedTrimThreshold, [] { mallopt(M_TRIM_THRESHOLD, 128 * 1024); });
    m_foldTimer = new QTimer(this);
    m_foldTimer->setSingleShot(true);
    m_foldTimer->setInterval(m_foldDelayMs);
    connect(m_foldTimer, &QTimer::timeout, this, &ClipStore::requestFold);
    m_writerPool->setMaxThreadCount(1);
    // The writer keeps its thread between writes.
    m_writerPool->setExpiryTimeout(-1);
    openFolder();
    if (m_needsRecovery) {
        m_loaded = true;
        return;
    }
    if (loading == Loading::now) {
        finishOpening(Opened::read(m_directory));
        return;
    }
    // The results are handed over in queued calls, the head first; a store gone by then never
    // sees them (the reader finishes its handoff only after posting, so the destructor can wait
    // for it). The reader has a thread of its own: the writer journals captures meanwhile.
    auto handoff = std::make_shared<Handoff>();
    m_loading = handoff;
    const QString dir = m_directory;
    m_loaderPool = std::make_unique<QThreadPool>();
    m_loaderPool->setMaxThreadCount(1);
    m_loaderPool->start([this, handoff, dir] {
        std::shared_ptr<Opened> opened = Opened::read(dir, [this, handoff](Head head) {
            QMetaObject::invokeMethod(
                this,
                [this, handoff, head = std::move(head)]() mutable {
                    if (m_loading == handoff)
                        headKnown(std::move(head));
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this,
            [this, handoff, opened] {
                if (m_loading == handoff) {
                    m_loading.reset();
                    finishOpening(opened);
                }
            },
            Qt::QueuedConnection);
        handoff->finish();
    });
}

ClipStore::~ClipStore()
{
    if (m_loading)
        m_loading->waitUntilDone();
    flush();
}

QString ClipStore::pathInLibrary(const QString &name) const { return m_directory + u'/' + name; }
QString ClipStore::libraryPath() const { return librarywriter::libraryPath(m_directory); }
QString ClipStore::backupPath() const { return librarywriter::backupPath(m_directory); }
QString ClipStore::journalPath() const { return changejournal::path(m_directory); }

void ClipStore::setFoldDelay(int milliseconds)
{
    m_foldDelayMs = milliseconds;
    m_foldTimer->setInterval(milliseconds);
}
QString ClipStore::assetsPath() const { return librarywriter::assetsPath(m_directory); }

void ClipStore::openFolder()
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
    // Only now, holding the lock, are temporary files of the store's own naming known to be
    // leftovers of a crash rather than another copy's work in progress.
    StoreLeftovers::removeStale(m_directory);
    // The lock file holds only a process number and a host name; it is made private all the same.
    try {
        fs::setMode(pathInLibrary(kLockFileName), 0600);
    } catch (const Error &) {
    }
}

void ClipStore::headKnown(Head head)
{
    if (m_loaded || m_needsRecovery)
        return;
    // No write has started yet (nothing is written before this): the writer's journal state is
    // set here, and appends go to the journal opening read.
    m_journal->opened(head.journal, head.base);
    m_journalBytes = head.journal.wholeBytes;
    // The capture decisions follow the library's preferences; the clips come with the load.
    m_snapshot.preferences = std::move(head.preferences);
    m_capturesEarly = true;
    emit acceptsCapturesChanged(true);
}

void ClipStore::finishOpening(std::shared_ptr<Opened> opened)
{
    const bool headSeen = m_capturesEarly;
    m_capturesEarly = false;
    if (opened->failure) {
        // What was captured meanwhile waits for a recovery (its journal entries stay in the
        // journal, which the recovery keeps aside with library.json).
        m_snapshot = LibrarySnapshot();
        enterNeedsRecovery(*opened->failure);
        setLoaded(true);
        return;
    }
    m_snapshot = std::move(opened->snapshot);
    m_byId = std::move(opened->index);
    m_byContent = std::move(opened->byContent);
    m_tally = opened->tally;
    m_written = std::move(opened->written);
    if (!headSeen) {
        // No write has started yet: the writer's journal state is set here.
        m_journal->opened(opened->journal, opened->base);
        m_journalBytes = opened->journal.wholeBytes;
    }
    m_journalHoldsChanges = opened->journal.changes > 0 || !m_earlyCaptures.isEmpty();
    opened.reset();
    LibraryChange change = LibraryChange::everything();
    // The captures are journalled already (or on their way): joining them writes nothing.
    joinWaitingCaptures(change);
    LibraryChange pruned;
    pruneInto(Clock::now(), pruned);
    change.removed = pruned.removed;
    setLoaded(true);
    emit snapshotChanged(m_snapshot, change);
    // Opening writes nothing: what pruning removed goes out with the first write, and replayed
    // changes are folded in after a long idle (or at the journal's bound, or at quit).
    if (!pruned.isEmpty())
        journalOnly(pruned);
    else if (m_journalHoldsChanges && mayWrite())
        m_foldTimer->start();
}

void ClipStore::setLoaded(bool value)
{
    if (m_loaded == value)
        return;
    const bool accepted = acceptsCaptures();
    m_loaded = value;
    emit loadedChanged(value);
    if (accepted != acceptsCaptures())
        emit acceptsCapturesChanged(acceptsCaptures());
}

qsizetype ClipStore::firstEqual(const Clip &clip) const
{
    // The first equal clip in library order, among the few stored under the same keys.
    const ClipList &clips = m_snapshot.clips;
    qsizetype first = -1;
    for (const quint64 key : contentKeys(clip)) {
        for (auto it = m_byContent.constFind(key); it != m_byContent.constEnd() && it.key() == key; ++it) {
            const auto stored = m_byId.constFind(*it);
            if (stored == m_byId.constEnd() || !sameContent(**stored, clip))
                continue;
            const qsizetype at = clips.indexOf(stored->get());
            if (at >= 0 && (first < 0 || at < first))
                first = at;
        }
    }
    return first;
}

ClipStore::InsertResult ClipStore::insertEarly(Clip clip)
{
    InsertResult result;
    if (!m_capturesEarly || refusesChanges())
        return result;
    // Journalled as it is: how it joins the library is decided once the library is there, the
    // same way here and in a replay.
    ClipRef ref = makeClipRef(std::move(clip));
    result.id = ref->id;
    changejournal::Record record;
    record.captured = ref;
    m_earlyCaptures.append(std::move(ref));
    ++m_changeSerial;
    m_pendingRecords.append(std::move(record));
    if (!m_waiting)
        m_waiting = std::make_shared<Waiting>();
    result.saved = m_waiting->future;
    queueWrite();
    return result;
}

void ClipStore::joinCapture(const Clip &captured, LibraryChange &change)
{
    const qsizetype i = firstEqual(captured);
    if (i >= 0) {
        ClipRef ref = makeClipRef(changejournal::redatedBy(m_snapshot.clips.at(i), captured.createdAt));
        indexInsert(ref);
        m_snapshot.clips.removeAt(i);
        m_snapshot.clips.prepend(ref);
        change.updated.append(ref->id);
        change.moved.append(ref->id);
        return;
    }
    Clip clip = captured;
    changejournal::fileByRules(clip, m_snapshot.rules);
    while (m_byId.contains(clip.id))
        clip.id = changejournal::substituteIdentifier(clip.id);
    ClipRef ref = makeClipRef(std::move(clip));
    change.inserted.append(ref->id);
    indexInsert(ref);
    m_snapshot.clips.prepend(std::move(ref));
}

void ClipStore::joinWaitingCaptures(LibraryChange &change)
{
    const QList<ClipRef> captures = std::exchange(m_earlyCaptures, {});
    for (const ClipRef &captured : captures)
        joinCapture(*captured, change);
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

// --- Lookup ---

const Clip *ClipStore::clip(const QUuid &id) const
{
    const auto found = m_byId.constFind(id);
    return found == m_byId.constEnd() ? nullptr : found->get();
}

ClipRef ClipStore::clipRef(const QUuid &id) const
{
    const auto found = m_byId.constFind(id);
    return found == m_byId.constEnd() ? ClipRef() : *found;
}

qsizetype ClipStore::indexOf(const QUuid &id) const
{
    const Clip *record = clip(id);
    return record ? m_snapshot.clips.indexOf(record) : -1;
}

QList<quint64> ClipStore::contentKeys(const Clip &c)
{
    size_t h = qHashMulti(0, int(c.kind), c.sourceBundleID, c.source, c.text, c.assetPaths);
    if (c.richText)
        h = qHashMulti(h, 1, *c.richText);
    if (c.parts) {
        h = qHashMulti(h, 2);
        for (const CombinedPart &p : *c.parts)
            h = qHashMulti(h, p.text, p.assetPaths);
    }
    QList<quint64> keys{quint64(h)};
    if (c.fingerprint)
        keys.append(quint64(qHashMulti(1, int(c.kind), c.sourceBundleID, c.source, *c.fingerprint)));
    return keys;
}

namespace {

// The same stored data, not only equal data: a test that never reads the texts.
template <typename T>
bool sameData(const T &a, const T &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

template <typename T>
bool sameData(const std::optional<T> &a, const std::optional<T> &b)
{
    return a.has_value() == b.has_value() && (!a || sameData(*a, *b));
}

// True when the two records hold the very same content data (shared, not merely equal), so
// their content keys are equal.
bool sharesContent(const Clip &a, const Clip &b)
{
    return a.kind == b.kind && sameData(a.sourceBundleID, b.sourceBundleID) && sameData(a.source, b.source)
        && sameData(a.text, b.text) && sameData(a.assetPaths, b.assetPaths) && sameData(a.richText, b.richText)
        && sameData(a.parts, b.parts) && sameData(a.fingerprint, b.fingerprint);
}

} // namespace

QMultiHash<quint64, QUuid> ClipStore::buildContentIndex(const ClipList &clips)
{
    QMultiHash<quint64, QUuid> index;
    index.reserve(clips.size());
    for (const ClipRef &ref : clips.refs()) {
        for (const quint64 key : contentKeys(*ref))
            index.insert(key, ref->id);
    }
    return index;
}

void ClipStore::rebuildIndex()
{
    m_byId = buildIndex(m_snapshot.clips);
    m_byContent = buildContentIndex(m_snapshot.clips);
    m_tally = PruningTally::of(m_snapshot.clips);
}

void ClipStore::indexInsert(const ClipRef &ref)
{
    // The content index holds ids, so an edit that leaves the content alone (a title, a column,
    // a use mark) does not touch it: removing one entry walks every clip stored under the same
    // key, and those can be many.
    const auto found = m_byId.find(ref->id);
    if (found == m_byId.end()) {
        m_byId.insert(ref->id, ref);
        m_tally.add(*ref);
        for (const quint64 key : contentKeys(*ref))
            m_byContent.insert(key, ref->id);
        return;
    }
    m_tally.remove(**found);
    m_tally.add(*ref);
    // An edit copies the record and changes a field or two: the content it leaves alone is still
    // shared with the record before, and the keys stay without hashing the texts again.
    if (sharesContent(**found, *ref)) {
        *found = ref;
        return;
    }
    const QList<quint64> before = contentKeys(**found);
    const QList<quint64> after = contentKeys(*ref);
    if (before != after) {
        for (const quint64 key : before)
            m_byContent.remove(key, ref->id);
        for (const quint64 key : after)
            m_byContent.insert(key, ref->id);
    }
    *found = ref;
}

void ClipStore::indexRemove(const QUuid &id)
{
    const auto found = m_byId.constFind(id);
    if (found == m_byId.constEnd())
        return;
    for (const quint64 key : contentKeys(**found))
        m_byContent.remove(key, id);
    m_tally.remove(**found);
    m_byId.erase(found);
}

void ClipStore::putClip(qsizetype i, ClipRef ref)
{
    indexInsert(ref);
    m_snapshot.clips.replace(i, std::move(ref));
}

void ClipStore::replaceClipAt(qsizetype i, Clip clip, LibraryChange &change)
{
    ClipRef ref = makeClipRef(std::move(clip));
    change.updated.append(ref->id);
    putClip(i, std::move(ref));
}

LibraryChange ClipStore::withdraw(const QSet<QUuid> &ids)
{
    LibraryChange change;
    QList<ClipRef> kept;
    kept.reserve(m_snapshot.clips.size());
    for (const ClipRef &ref : m_snapshot.clips.refs()) {
        if (ids.contains(ref->id)) {
            indexRemove(ref->id);
            change.removed.append(ref->id);
        } else {
            kept.append(ref);
        }
    }
    m_snapshot.clips = ClipList(std::move(kept));
    return change;
}

void ClipStore::setCollections(QList<ClipCollection> collections) { m_snapshot.collections = std::move(collections); }

AssetHold ClipStore::holdAssets(QSet<QString> folderKeys) { return AssetHold(m_heldAssets, std::move(folderKeys)); }

void ClipStore::replaceAll(LibrarySnapshot snapshot, const LibraryChange &change)
{
    m_snapshot = std::move(snapshot);
    rebuildIndex();
    emit snapshotChanged(m_snapshot, change);
}

// --- Publishing and writing ---

bool ClipStore::recordChange(const LibraryChange &change)
{
    ++m_changeSerial;
    LibraryChange described = change;
    // A new clip pruned at once was never published, but its tombstone is part of the change.
    described.removed += m_tombstonedUnpublished;
    m_tombstonedUnpublished.clear();
    if (m_journalInSync) {
        if (auto record = changejournal::recordOf(m_snapshot, m_byId, described)) {
            m_pendingRecords.append(std::move(*record));
            return true;
        }
    }
    // Not journalled (a reset, a large change, or the journal already lacks a change): only a
    // rewrite of the library saves it, and no record may follow until one has.
    m_journalInSync = false;
    m_unjournaledSerial = m_changeSerial;
    m_pendingRecords.clear();
    return false;
}

SaveTicket ClipStore::publish(const LibraryChange &change, bool housekeeping)
{
    emit snapshotChanged(m_snapshot, change);
    if (!mayWrite())
        return QtFuture::makeReadyFuture(false);
    if (!m_waiting)
        m_waiting = std::make_shared<Waiting>();
    m_waiting->housekeeping = m_waiting->housekeeping && housekeeping;
    if (!change.isEmpty()) {
        if (!recordChange(change))
            m_waiting->needsRewrite = true;
        // The idle before a fold starts again with every change.
        m_foldTimer->start(m_foldFailures > 0 ? m_foldTimer->interval() : m_foldDelayMs);
    }
    const SaveTicket ticket = m_waiting->future;
    queueWrite();
    return ticket;
}

// The writer starts from the event loop, once for all changes made in this turn.
void ClipStore::queueWrite()
{
    if (m_running || m_startQueued)
        return;
    m_startQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_startQueued = false;
            startWrite();
        },
        Qt::QueuedConnection);
}

void ClipStore::journalOnly(const LibraryChange &change)
{
    if (!mayWrite() || change.isEmpty())
        return;
    recordChange(change);
    m_foldTimer->start();
}

void ClipStore::publishUnwritten(const LibraryChange &change)
{
    emit snapshotChanged(m_snapshot, change);
    ++m_changeSerial;
    m_journalInSync = false;
    m_unjournaledSerial = m_changeSerial;
    m_pendingRecords.clear();
}

bool ClipStore::hasUnfoldedChanges() const
{
    return m_journalHoldsChanges || !m_pendingRecords.isEmpty() || !m_journalInSync;
}

bool ClipStore::hasUnsavedChanges() const
{
    return !m_pendingRecords.isEmpty() || !m_journalInSync || (m_runningHandoff && m_runningHandoff->hadRecords);
}

void ClipStore::requestFold()
{
    if (!mayWrite() || !hasUnfoldedChanges())
        return;
    m_foldRequested = true;
    if (!m_waiting)
        m_waiting = std::make_shared<Waiting>();
    queueWrite();
}

SaveTicket ClipStore::save()
{
    if (!mayWrite())
        return QtFuture::makeReadyFuture(false);
    LibraryChange nothing;
    const SaveTicket ticket = publish(nothing);
    m_waiting->needsRewrite = true;
    return ticket;
}

EditResult ClipStore::finished(const LibraryChange &change, bool housekeeping)
{
    return EditResult{EditStatus::done, publish(change, housekeeping)};
}

void ClipStore::startWrite()
{
    if (m_running || !m_waiting)
        return;
    if (!mayAppend()) {
        std::shared_ptr<Waiting> waiting = std::move(m_waiting);
        m_pendingRecords.clear();
        waiting->settle(false);
        return;
    }
    auto handoff = std::make_shared<Handoff>();
    QList<changejournal::Record> records = std::move(m_pendingRecords);
    m_pendingRecords.clear();
    handoff->hadRecords = !records.isEmpty();
    handoff->rewrite = m_loaded && (m_waiting->needsRewrite || m_foldRequested || !m_journalInSync);
    handoff->serial = m_changeSerial;
    m_foldRequested = false;
    LibraryWriteJob job;
    if (handoff->rewrite) {
        m_foldTimer->stop();
        job.directory = m_directory;
        job.snapshot = m_snapshot;
        job.housekeeping = m_waiting->housekeeping;
        job.known = m_written;
        job.deletedBatches = m_deletedBatches;
        job.held = m_heldAssets;
    }
    m_running = std::move(m_waiting);
    m_running->job = ++m_jobCounter;
    const quint64 id = m_running->job;
    m_runningHandoff = handoff;
    std::shared_ptr<changejournal::Writer> journal = m_journal;
    m_writerPool->start([this, handoff, id, journal, records = std::move(records), job = std::move(job)]() mutable {
        StoreWriteOutcome &out = handoff->outcome;
        if (!records.isEmpty()) {
            try {
                journal->append(records);
            } catch (const std::exception &e) {
                out.appended = false;
                out.appendError = describe(e);
                out.appendFailure = std::current_exception();
            }
        }
        if (handoff->rewrite) {
            job.beforeReplace = [journal](const changejournal::LibraryBase &next) {
                // Without the mark a crash right after the replacement leaves a journal that
                // names neither file: the library then opens for recovery, with nothing lost.
                try {
                    journal->markFolded(next);
                } catch (const std::exception &) {
                }
            };
            out.rewrote = true;
            out.rewrite = librarywriter::write(job);
            if (out.rewrite.saved) {
                try {
                    journal->reset(out.rewrite.library);
                } catch (const std::exception &) {
                }
            }
            // The rewrite's buffers (and a previous file it had to decode) are gone: their
            // pages, in this thread's allocator arena, go back instead of staying resident.
            job = LibraryWriteJob();
            malloc_trim(0);
        }
        out.journalBytes = journal->bytes();
        out.journalHoldsChanges = journal->holdsChanges();
        // Posted before the handoff is done: a store that waited for it and went away has
        // its pending call discarded with it.
        QMetaObject::invokeMethod(this, [this, id] { settleWrite(id); }, Qt::QueuedConnection);
        handoff->finish();
    });
}

void ClipStore::settleWrite(quint64 job)
{
    if (!m_running || m_running->job != job)
        return;
    std::shared_ptr<Handoff> handoff = std::move(m_runningHandoff);
    handoff->waitUntilDone();
    const StoreWriteOutcome outcome = std::move(handoff->outcome);
    std::shared_ptr<Waiting> running = std::move(m_running);
    m_journalBytes = outcome.journalBytes;
    m_journalHoldsChanges = outcome.journalHoldsChanges;

    bool saved = true;
    if (handoff->hadRecords && !outcome.appended) {
        // The journal lacks these changes now: only a rewrite saves them.
        m_journalInSync = false;
        m_unjournaledSerial = std::max(m_unjournaledSerial, handoff->serial);
        m_pendingRecords.clear();
        m_lastFailure = outcome.appendFailure;
        if (!(outcome.rewrote && outcome.rewrite.saved))
            setError(kSaveFailedPrefix + outcome.appendError);
    }
    if (outcome.rewrote) {
        if (outcome.rewrite.saved) {
            m_written = outcome.rewrite.written;
            m_foldFailures = 0;
            m_foldTimer->setInterval(m_foldDelayMs);
            if (handoff->serial >= m_unjournaledSerial)
                m_journalInSync = true;
        } else {
            // What is on disk is unknown now: the next write reads it first. The journal keeps
            // the changes; the rewrite is tried again after a longer wait each time.
            m_written.reset();
            m_lastFailure = outcome.rewrite.failure;
            setError(kSaveFailedPrefix + outcome.rewrite.error);
            ++m_foldFailures;
            m_foldTimer->start(std::min(m_foldDelayMs << std::min(m_foldFailures, 5), 60000));
        }
    }
    // Saved: every record appended and, where a change was not journalled, the rewrite done.
    const bool rewritten = outcome.rewrote && outcome.rewrite.saved;
    if (handoff->hadRecords && !outcome.appended && !rewritten)
        saved = false;
    if (running->needsRewrite && !rewritten)
        saved = false;
    running->settle(saved);
    emit writeFinished(saved);
    // Changes the journal could not take are saved by a rewrite, as soon as possible; a long
    // journal is folded in.
    if ((!m_journalInSync && !outcome.rewrote) || (m_journalBytes >= m_foldBytes && m_foldFailures == 0))
        requestFold();
    if (m_waiting && !m_startQueued)
        startWrite();
}

bool ClipStore::wait(const SaveTicket &ticket)
{
    while (!ticket.isFinished()) {
        if (m_running) {
            settleWrite(m_running->job);
        } else if (m_waiting) {
            startWrite();
        } else {
            break;
        }
    }
    return ticket.isFinished() && ticket.resultCount() > 0 && ticket.result();
}

bool ClipStore::flush()
{
    // Quitting (or a test) folds the journal in: afterwards library.json alone holds the library.
    // Whether there is anything to fold is known once no write is running: an append in flight
    // carries changes the last settled write did not report. The fold is asked for once, so a
    // rewrite that fails ends the wait with its answer.
    bool foldAsked = false;
    bool last = true;
    for (;;) {
        if (!foldAsked && !m_running) {
            foldAsked = true;
            if (mayWrite() && hasUnfoldedChanges()) {
                requestFold();
                // The answer is the rewrite's.
                m_waiting->needsRewrite = true;
            }
        }
        if (!m_running && !m_waiting)
            return last;
        const SaveTicket ticket = m_running ? m_running->future : m_waiting->future;
        last = wait(ticket);
    }
}

QCoro::Task<EditOutcome> ClipStore::outcome(EditResult result)
{
    switch (result.status) {
    case EditStatus::unchanged:
        co_return EditOutcome{EditOutcome::Status::unchanged, {}};
    case EditStatus::notFound:
        co_return EditOutcome{EditOutcome::Status::notFound, {}};
    case EditStatus::refused:
        co_return EditOutcome{EditOutcome::Status::refused, {}};
    case EditStatus::done:
        break;
    }
    QPointer<ClipStore> self(this);
    const bool saved = co_await result.saved;
    if (saved)
        co_return EditOutcome{EditOutcome::Status::done, {}};
    co_return EditOutcome{EditOutcome::Status::notSaved, self ? self->error() : QString()};
}

// --- Recovery ---

QCoro::Task<void> ClipStore::recover(QUrl url)
{
    QCoro::Task<void> recovering = recover(url.isLocalFile() ? url.toLocalFile() : QString());
    co_await recovering;
}

QCoro::Task<void> ClipStore::recover(QString path)
{
    if (!m_ownsLibrary)
        throw FileError(FileError::Code::fileWriteNoPermission, QStringLiteral("the library is not locked by this store"));
    QPointer<ClipStore> self(this);
    const QString directory = m_directory;

    // Read, check and move aside on the writer's thread, after any write already running.
    struct Prepared {
        std::optional<LibrarySnapshot> library;
        std::exception_ptr error;
    };
    QFuture<Prepared> preparing = QtConcurrent::run(m_writerPool.get(), [path, directory, journal = m_journal]() -> Prepared {
      try {
        LibrarySnapshot chosen = readLibrary(path);
        QSet<QUuid> clipIDs;
        clipIDs.reserve(chosen.clips.size());
        for (const Clip &c : chosen.clips) {
            if (clipIDs.contains(c.id))
                throw FileError(FileError::Code::fileReadCorruptFile, QStringLiteral("repeated clip identifier"));
            clipIDs.insert(c.id);
            for (const QString &asset : c.assetPaths) {
                if (!AssetPaths::resolve(directory, asset))
                    throw FileError(FileError::Code::fileReadCorruptFile,
                                    QStringLiteral("attachment path outside the library"));
            }
        }
        QSet<QUuid> collectionIDs;
        for (const ClipCollection &c : std::as_const(chosen.collections)) {
            if (collectionIDs.contains(c.id))
                throw FileError(FileError::Code::fileReadCorruptFile, QStringLiteral("repeated collection identifier"));
            collectionIDs.insert(c.id);
        }

        AtomicFile::write(librarywriter::markerPath(directory), kRecoveryMarkerText.toUtf8());
        const QString library = librarywriter::libraryPath(directory);
        const QString journalFile = changejournal::path(directory);
        // The journal goes aside with the library it belongs to, under the same name: a
        // recovered library never replays changes made to another document.
        const QString aside = directory + QStringLiteral("/library-recovery-") + uuidText(newUuid());
        if (fs::exists(library))
            fs::moveNoReplace(library, aside + QStringLiteral(".json"));
        if (fs::exists(journalFile))
            fs::moveNoReplace(journalFile, aside + QStringLiteral(".journal"));
        journal->forget(changejournal::LibraryBase{});
        fs::syncFolder(directory);
        return Prepared{std::move(chosen), {}};
      } catch (...) {
        return Prepared{std::nullopt, std::current_exception()};
      }
    });
    Prepared prepared = co_await preparing;
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    if (!self)
        throw Cancelled();
    LibrarySnapshot chosen = std::move(*prepared.library);

    // The file this store knew is gone now.
    m_written.reset();
    m_pendingRecords.clear();
    m_journalInSync = false;
    m_unjournaledSerial = ++m_changeSerial;
    m_journalBytes = 0;
    m_journalHoldsChanges = false;
    m_snapshot = std::move(chosen);
    rebuildIndex();
    // Clips captured while a library that then failed to open was read join the recovered one
    // (the rewrite below saves them).
    LibraryChange everything = LibraryChange::everything();
    joinWaitingCaptures(everything);
    emit snapshotChanged(m_snapshot, everything);
    setNeedsRecovery(false);
    setLoaded(true);
    clearError();
    const SaveTicket ticket = save();
    const bool saved = co_await ticket;
    if (!self)
        throw Cancelled();
    if (saved) {
        setToast(kRecoveredToast);
        co_return;
    }
    setNeedsRecovery(true);
    throw FileError(FileError::Code::fileWriteUnknown);
}

// --- Pruning ---

void ClipStore::pruneInto(Date now, LibraryChange &change)
{
    if (m_needsRecovery)
        return;
    QList<QUuid> removed;
    if (!Pruning::prune(m_snapshot, now, &removed, m_tally))
        return;
    for (const QUuid &id : std::as_const(removed))
        indexRemove(id);
    change.removed += removed;
    change.tombstones = true;
}

void ClipStore::prune(Date now)
{
    LibraryChange change;
    pruneInto(now, change);
    if (!change.isEmpty()) {
        emit snapshotChanged(m_snapshot, change);
        journalOnly(change);
    }
}

std::optional<QUrl> ClipStore::assetURL(const QString &relativePath) const
{
    const auto resolved = AssetPaths::resolve(m_directory, relativePath);
    if (!resolved)
        return std::nullopt;
    return QUrl::fromLocalFile(*resolved);
}

// --- Changes: adding clips, and the edits of clips, collections, rules and preferences ---

QList<qsizetype> ClipStore::positionsOf(const QSet<QUuid> &ids) const
{
    QList<qsizetype> positions;
    // A few identifiers are found through the index; many in one pass over the library.
    if (ids.size() <= 16) {
        for (const QUuid &id : ids) {
            const qsizetype i = indexOf(id);
            if (i >= 0)
                positions.append(i);
        }
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    const ClipList &clips = m_snapshot.clips;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        if (ids.contains(clips.at(i).id))
            positions.append(i);
    }
    return positions;
}

ClipStore::InsertResult ClipStore::insert(Clip clip, bool deduplicate)
{
    InsertResult result;
    if (m_needsRecovery) {
        setError(kRecoverBeforeAddingMessage);
        return result;
    }
    if (!m_loaded)
        return deduplicate ? insertEarly(std::move(clip)) : result;
    // The journal is full while rewrites fail: the save error stays on show.
    if (refusesChanges())
        return result;

    if (deduplicate) {
        const ClipList &clips = m_snapshot.clips;
        if (const qsizetype first = firstEqual(clip); first >= 0) {
            const qsizetype i = first;
            Clip stored = clips.at(i);
            const Date now = Clock::now();
            stored.createdAt = now;
            stored.lastUsedAt = now;
            stored.modifiedAt = now;
            ClipRef ref = makeClipRef(std::move(stored));
            indexInsert(ref);
            m_snapshot.clips.removeAt(i);
            m_snapshot.clips.prepend(ref);
            LibraryChange change;
            change.updated.append(ref->id);
            change.moved.append(ref->id);
            result.id = ref->id;
            result.deduplicated = true;
            result.saved = publish(change);
            return result;
        }
    }

    changejournal::fileByRules(clip, m_snapshot.rules);

    // Two clips with one identifier would make the library file unreadable: a clip whose
    // identifier is already taken (a copy of a stored clip) is added under a new one.
    if (m_byId.contains(clip.id))
        clip.id = newUuid();
    const QUuid id = clip.id;
    ClipRef ref = makeClipRef(std::move(clip));
    indexInsert(ref);
    m_snapshot.clips.prepend(std::move(ref));
    LibraryChange change;
    change.inserted.append(id);
    pruneInto(Clock::now(), change);
    // Pruning keeps the order, so a clip that survived it is still at the top. When protected
    // clips alone fill the history limit the new clip is pruned at once and is not stored.
    if (!m_snapshot.clips.isEmpty() && m_snapshot.clips.constFirst().id == id) {
        result.id = id;
    } else {
        change.inserted.removeAll(id);
        change.removed.removeAll(id);
        m_tombstonedUnpublished.append(id);
    }
    result.saved = publish(change);
    return result;
}

EditResult ClipStore::update(Clip clip)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(clip.id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    const Clip &stored = m_snapshot.clips.at(i);
    if (stored.text != clip.text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    clip.useCount = stored.useCount;
    clip.lastUsedAt = stored.lastUsedAt;
    clip.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(clip), change);
    return finished(change);
}

EditResult ClipStore::update(const QUuid &id, const std::function<void(Clip &)> &edit)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    Clip clip = m_snapshot.clips.at(i);
    edit(clip);
    clip.id = id;
    if (clip.text != m_snapshot.clips.at(i).text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    clip.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(clip), change);
    return finished(change);
}

EditResult ClipStore::updateEach(const QSet<QUuid> &ids, const std::function<void(Clip &)> &edit)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    LibraryChange change;
    const Date now = Clock::now();
    for (const qsizetype i : positionsOf(ids)) {
        const Clip &stored = m_snapshot.clips.at(i);
        Clip c = stored;
        edit(c);
        c.id = stored.id;
        c.text = stored.text;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::used(const QUuid &id) { return usedBatch({id}, Clock::now()); }

EditResult ClipStore::usedBatch(const QSet<QUuid> &ids, Date date)
{
    if (!mayEdit() || !isFinite(date))
        return notDone(EditStatus::refused);
    if (ids.isEmpty())
        return notDone(EditStatus::unchanged);
    constexpr qint64 kMaxBeforeUse = std::numeric_limits<qint64>::max() - 1;
    LibraryChange change;
    for (const qsizetype i : positionsOf(ids)) {
        Clip c = m_snapshot.clips.at(i);
        c.lastUsedAt = date;
        c.useCount = std::clamp<qint64>(c.useCount, 0, kMaxBeforeUse) + 1;
        c.modifiedAt = date;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::toggle(const QUuid &id, bool Clip::*flag)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    Clip c = m_snapshot.clips.at(i);
    c.*flag = !(c.*flag);
    c.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(c), change);
    return finished(change);
}

EditResult ClipStore::toggleFavorite(const QUuid &id) { return toggle(id, &Clip::favorite); }

EditResult ClipStore::togglePin(const QUuid &id) { return toggle(id, &Clip::pinned); }

EditResult ClipStore::move(const QSet<QUuid> &ids, const std::optional<QUuid> &collectionID,
                           const std::optional<QString> &column)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    const ClipCollection *target = nullptr;
    if (collectionID) {
        for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
            if (c.id == *collectionID) {
                target = &c;
                break;
            }
        }
        if (!target)
            return notDone(EditStatus::notFound);
    }
    QString chosen = QStringLiteral("Saved");
    if (target) {
        if (column && target->columns.contains(*column))
            chosen = *column;
        else if (!target->columns.isEmpty())
            chosen = target->columns.constFirst();
    }
    LibraryChange change;
    const Date now = Clock::now();
    for (const qsizetype i : positionsOf(ids)) {
        Clip c = m_snapshot.clips.at(i);
        c.collectionID = collectionID;
        c.column = chosen;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::reorder(const QList<QUuid> &ids)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    // Each identifier's number is its first position in the list.
    QHash<QUuid, double> numbers;
    numbers.reserve(ids.size());
    double number = 0;
    for (const QUuid &id : ids) {
        if (numbers.contains(id))
            continue;
        numbers.insert(id, number);
        number += 1;
    }
    LibraryChange change;
    const Date now = Clock::now();
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        const auto found = numbers.constFind(m_snapshot.clips.at(i).id);
        if (found == numbers.constEnd())
            continue;
        Clip c = m_snapshot.clips.at(i);
        c.manualOrder = *found;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::addCollection(const QString &name)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    static constexpr qsizetype kMaxNameCharacters = 80;
    const QString clean = text::trimmed(name);
    if (clean.isEmpty() || text::graphemeCount(clean) > kMaxNameCharacters)
        return notDone(EditStatus::refused);
    for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
        if (QString::compare(c.name, clean, Qt::CaseInsensitive) == 0)
            return notDone(EditStatus::refused);
    }
    m_snapshot.collections.append(ClipCollection::create(clean));
    LibraryChange change;
    change.collections = true;
    return finished(change);
}

EditResult ClipStore::removeCollection(const QUuid &id)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    const bool known = std::any_of(m_snapshot.collections.cbegin(), m_snapshot.collections.cend(),
                                   [&id](const ClipCollection &c) { return c.id == id; });
    // An unknown identifier must not leave a tombstone that deletes it elsewhere.
    if (!known)
        return notDone(EditStatus::notFound);
    if (!m_snapshot.collectionTombstones)
        m_snapshot.collectionTombstones = TombstoneMap();
    m_snapshot.collectionTombstones->insert(id, Clock::now());
    m_snapshot.collections.removeIf([&id](const ClipCollection &c) { return c.id == id; });
    LibraryChange change;
    change.collections = true;
    change.tombstones = true;
    const Date now = Clock::now();
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        if (m_snapshot.clips.at(i).collectionID != id)
            continue;
        Clip c = m_snapshot.clips.at(i);
        c.collectionID.reset();
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    for (SmartRule &rule : m_snapshot.rules) {
        if (rule.collectionID == id) {
            rule.collectionID.reset();
            change.rules = true;
        }
    }
    return finished(change);
}

EditResult ClipStore::updatePreferences(const std::function<void(Preferences &)> &edit)
{
    std::optional<LibraryChange> change = changePreferences(edit);
    if (!change)
        return notDone(mayChange() ? EditStatus::unchanged : EditStatus::refused);
    return finished(*change);
}

EditResult ClipStore::updatePreferencesUnwritten(const std::function<void(Preferences &)> &edit)
{
    std::optional<LibraryChange> change = changePreferences(edit);
    if (!change)
        return notDone(mayChange() ? EditStatus::unchanged : EditStatus::refused);
    publishUnwritten(*change);
    return notDone(EditStatus::done);
}

std::optional<LibraryChange> ClipStore::changePreferences(const std::function<void(Preferences &)> &edit)
{
    if (!mayChange())
        return std::nullopt;
    Preferences next = m_snapshot.preferences;
    edit(next);
    next = CapturePreferences::normalized(std::move(next));
    if (next == m_snapshot.preferences)
        return std::nullopt;
    // A new history limit or retention period takes effect at the next pruning (the next added
    // clip, or opening): a choice taken back before then deletes nothing.
    m_snapshot.preferences = std::move(next);
    LibraryChange change;
    change.preferences = true;
    return change;
}

EditResult ClipStore::updateRules(const std::function<void(QList<SmartRule> &)> &edit)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    QList<SmartRule> next = m_snapshot.rules;
    edit(next);
    m_snapshot.rules = std::move(next);
    LibraryChange change;
    change.rules = true;
    return finished(change);
}

EditResult ClipStore::updateCollections(const std::function<void(QList<ClipCollection> &)> &edit)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    QList<ClipCollection> next = m_snapshot.collections;
    edit(next);
    if (next == m_snapshot.collections)
        return notDone(EditStatus::unchanged);
    m_snapshot.collections = std::move(next);
    LibraryChange change;
    change.collections = true;
    return finished(change);
}

EditResult ClipStore::replaceLibrary(LibrarySnapshot library)
{
    if (!mayEdit())
        return notDone(EditStatus::refused);
    m_snapshot = std::move(library);
    rebuildIndex();
    return finished(LibraryChange::everything());
}

// --- Deletion with undo: batches kept in memory, newest last ---

void ClipStore::setDeletedBatches(QList<QList<Clip>> batches)
{
    m_deletedBatches = std::move(batches);
    const bool canUndo = !m_deletedBatches.isEmpty();
    if (canUndo == m_canUndoDeletion)
        return;
    m_canUndoDeletion = canUndo;
    emit canUndoDeletionChanged(canUndo);
}

EditResult ClipStore::remove(const QSet<QUuid> &ids)
{
    if (!mayEdit())
        return EditResult{EditStatus::refused, QtFuture::makeReadyFuture(false)};
    if (ids.isEmpty())
        return EditResult{EditStatus::unchanged, QtFuture::makeReadyFuture(false)};
    QList<Clip> batch;
    QList<ClipRef> kept;
    kept.reserve(m_snapshot.clips.size());
    LibraryChange change;
    for (const ClipRef &ref : m_snapshot.clips.refs()) {
        if (ids.contains(ref->id)) {
            batch.append(*ref);
            change.removed.append(ref->id);
        } else {
            kept.append(ref);
        }
    }
    if (batch.isEmpty())
        return EditResult{EditStatus::notFound, QtFuture::makeReadyFuture(false)};

    QList<QList<Clip>> batches = m_deletedBatches;
    batches.append(batch);
    while (batches.size() > kMaxDeletedBatches)
        batches.removeFirst();
    setDeletedBatches(std::move(batches));
    const Date now = Clock::now();
    for (const Clip &c : std::as_const(batch)) {
        m_snapshot.tombstones.insert(c.id, now);
        indexRemove(c.id);
    }
    m_snapshot.clips = ClipList(std::move(kept));
    change.tombstones = true;
    return finished(change);
}

EditResult ClipStore::undoDeletion()
{
    if (!mayEdit())
        return EditResult{EditStatus::refused, QtFuture::makeReadyFuture(false)};
    if (m_deletedBatches.isEmpty())
        return EditResult{EditStatus::unchanged, QtFuture::makeReadyFuture(false)};
    QList<QList<Clip>> batches = m_deletedBatches;
    const QList<Clip> batch = batches.takeLast();

    QSet<QUuid> collections;
    for (const ClipCollection &c : std::as_const(m_snapshot.collections))
        collections.insert(c.id);

    LibraryChange change;
    change.tombstones = true;
    const Date now = Clock::now();
    for (Clip c : batch) {
        if (m_byId.contains(c.id))
            continue;
        c.modifiedAt = now;
        m_snapshot.tombstones.remove(c.id);
        if (c.collectionID && !collections.contains(*c.collectionID))
            c.collectionID.reset();
        ClipRef ref = makeClipRef(std::move(c));
        indexInsert(ref);
        change.inserted.append(ref->id);
        m_snapshot.clips.append(std::move(ref));
    }
    setDeletedBatches(std::move(batches));
    const EditResult result = finished(change);
    // The toast says the deletion is undone only once the restored library is written.
    QPointer<ClipStore> self(this);
    SaveTicket ticket = result.saved;
    ticket.then(this, [self](bool saved) {
        if (self && saved)
            self->setToast(kDeletionUndoneToast);
    });
    return result;
}

} // namespace ondrel
