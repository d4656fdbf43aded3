/*
 * Reports new screenshots in one folder once their size has settled. start() takes the names
 * already present as the baseline; a folder event then starts a short timer, scan() lists the
 * folder on a pool thread, and apply() compares the result with the candidates from earlier
 * listings. A file that is reported or given up joins the baseline, so it isn't looked at again
 * until a restart. stop() raises m_generation, which makes a listing still under way worthless
 * when it arrives.
 */
#include "ScreenshotWatcher.h"

#include "screen/ScreenshotNames.h"
#include "io/FileSystem.h"
#include "util/Errors.h"

#include <QFileSystemWatcher>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sys/stat.h>

namespace ondrel {

namespace {

struct Examined {
    bool regular = false;
    qint64 size = 0;
};

// lstat: what the name itself is, never what a link points to.
std::optional<Examined> examine(const QString &path)
{
    struct stat info {};
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return Examined{S_ISREG(info.st_mode), qint64(info.st_size)};
}

} // namespace

ScreenshotWatcher::ScreenshotWatcher(QString directory, std::function<void(const QString &)> onScreenshot,
                                     std::function<void(const QString &)> onError, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_onScreenshot(std::move(onScreenshot)),
      m_onError(std::move(onError))
{
}

ScreenshotWatcher::~ScreenshotWatcher() { stop(); }

bool ScreenshotWatcher::isScreenshot(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so the whole string is the name.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (!ScreenshotNames::hasImageExtension(name))
        return false;
    const std::optional<Examined> examined = examine(path);
    if (!examined || !examined->regular)
        return false;
    return ScreenshotNames::isToolName(name) || ScreenshotNames::hasMarker(path);
}

std::optional<QList<ScreenshotWatcher::Entry>> ScreenshotWatcher::list(const QString &directory,
                                                                       const QSet<QString> &known)
{
    // Runs on a pool thread, so it is static and works on copies instead of the members. An
    // unreadable folder gives none, which apply() treats differently from an empty listing.
    QStringList names;
    try {
        names = fs::entries(directory);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    QList<Entry> listing;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(u'.') || known.contains(name) || !ScreenshotNames::hasImageExtension(name))
            continue;
        Entry entry;
        entry.name = name;
        const QString path = directory + u'/' + name;
        if (const std::optional<Examined> examined = examine(path)) {
            entry.regular = examined->regular;
            entry.size = examined->size;
        }
        // The mark is read afresh in each scan, so a file that gets it shortly after appearing can
        // still qualify.
        entry.screenshot =
            entry.regular && (ScreenshotNames::isToolName(name) || ScreenshotNames::hasMarker(path));
        listing.append(std::move(entry));
    }
    return listing;
}

void ScreenshotWatcher::start()
{
    stop();
    // Listed before the watch is added: a file saved between the two steps is then missing from
    // the baseline and found by the next scan. In the opposite order it could enter the baseline
    // unreported.
    QStringList present = fs::entries(m_directory); // throws when the folder can't be listed
    auto *events = new QFileSystemWatcher(this);
    if (!events->addPath(m_directory)) {
        delete events;
        throw FileError(FileError::Code::fileReadUnsupportedScheme,
                        QStringLiteral("The folder can’t be watched."));
    }
    m_baseline = QSet<QString>(present.begin(), present.end());
    m_events = events;
    connect(m_events, &QFileSystemWatcher::directoryChanged, this, &ScreenshotWatcher::schedule);
    m_pending = new QTimer(this);
    m_pending->setSingleShot(true);
    m_pending->setInterval(kDebounceMs);
    connect(m_pending, &QTimer::timeout, this, &ScreenshotWatcher::scan);
}

void ScreenshotWatcher::stop()
{
    // Invalidates a running listing, which can't be interrupted. Clearing m_scanning below lets a
    // restarted watcher scan without waiting for it.
    ++m_generation;
    delete m_pending;
    m_pending = nullptr;
    delete m_events;
    m_events = nullptr;
    m_candidates.clear();
    m_scanning = false;
    m_rescan = false;
}

void ScreenshotWatcher::schedule()
{
    if (m_pending)
        m_pending->start(); // restarts: one scan after the last of a burst
}

void ScreenshotWatcher::scan()
{
    if (!isRunning())
        return;
    if (m_scanning) {
        // Only one listing runs at a time. However many requests arrive meanwhile, they lead to
        // one more scan afterwards, since the current listing may have missed their changes.
        m_rescan = true;
        return;
    }
    m_scanning = true;
    const quint64 generation = m_generation;
    // The watcher of the listing is a child: once this watcher is gone, so is the answer.
    auto *listing = new QFutureWatcher<std::optional<QList<Entry>>>(this);
    connect(listing, &QFutureWatcherBase::finished, this, [this, listing, generation] {
        const std::optional<QList<Entry>> entries = listing->result();
        listing->deleteLater();
        // This listing was started before a stop(), so its names may belong to an earlier baseline
        // and m_scanning may already stand for a newer scan.
        if (generation != m_generation)
            return;
        m_scanning = false;
        apply(entries);
        if (m_rescan) {
            m_rescan = false;
            schedule();
        }
    });
    listing->setFuture(
        QtConcurrent::run([directory = m_directory, known = m_baseline] { return list(directory, known); }));
}

void ScreenshotWatcher::apply(const std::optional<QList<Entry>> &listing)
{
    const QPointer<ScreenshotWatcher> self(this);
    if (!listing) {
        // The next folder event schedules the next scan.
        if (m_onError)
            m_onError(kUnavailable);
        return;
    }
    QSet<QString> listed;
    for (const Entry &entry : *listing)
        listed.insert(entry.name);
    // Forgets candidates that have left the folder, so a name used again later starts with a fresh
    // count.
    for (auto it = m_candidates.begin(); it != m_candidates.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = m_candidates.erase(it);
    }

    QStringList reported;
    for (const Entry &entry : *listing) {
        // A file reported or given up since the scan started is in the baseline now.
        if (m_baseline.contains(entry.name) || !entry.regular)
            continue;
        // A file needs two successive listings with the same size above zero. With sizes 0, 4096
        // and 4096 the first listing stores 0, the second stores 4096 as attempt 2, and the third
        // reports the file, unless kAttemptLimit is reached earlier.
        const auto found = m_candidates.find(entry.name);
        if (found == m_candidates.end()) {
            m_candidates.insert(entry.name, Candidate{1, entry.size});
        } else if (entry.size > 0 && entry.size == found->size && entry.screenshot) {
            m_candidates.erase(found);
            m_baseline.insert(entry.name);
            reported.append(entry.name);
        } else if (found->attempts >= kAttemptLimit) {
            // Gives up on a file that keeps changing, stays empty or isn't a screenshot; otherwise
            // it would keep the timer running for good.
            m_candidates.erase(found);
            m_baseline.insert(entry.name);
        } else {
            found->attempts += 1;
            found->size = entry.size;
        }
    }
    // Writing to an existing file need not raise a folder event, so waiting candidates ask for
    // their own next scan.
    if (!m_candidates.isEmpty())
        schedule();
    for (const QString &name : std::as_const(reported)) {
        // The callbacks come last, once the bookkeeping is complete, because one of them may stop
        // or destroy this watcher. The remaining names are then dropped.
        if (!self || !isRunning())
            return;
        if (m_onScreenshot)
            m_onScreenshot(m_directory + u'/' + name);
    }
}

} // namespace ondrel
