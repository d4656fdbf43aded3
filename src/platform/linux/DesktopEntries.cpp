/*
 * Builds a searchable index of the applications installed under a list of folders and keeps it
 * current. startScan() runs scan() on a worker thread, which walks the folders, parses entries and
 * fills the lookup maps; scanFinished() then swaps the new index in whole, and it is not modified
 * afterwards. The folders it covered are watched, and a change in one starts a timer that leads to
 * the next scan, with one scan running at a time. Lookups read the current index and find nothing
 * until the first scan is done.
 */
#include "DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::platform {

namespace {

// Resolves backslash escapes from left to right: `a\sb` becomes "a b", and a doubled backslash
// becomes one. An unknown escape loses its backslash and keeps its character, while a lone
// backslash at the very end is kept.
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        default: out += n; break;
        }
    }
    return out;
}

// The first word of an Exec line (after "env" and its assignments), unquoted.
QString execProgram(const QString &exec)
{
    // The line is split into words first, then the program is picked: `env LANG=C "/opt/my
    // app/run" %U` gives the words env, LANG=C, /opt/my app/run and %U, and the result is "run".
    QStringList words;
    QString word;
    bool quoted = false;
    // Set by an opening quote, so that an empty quoted word still counts as a word.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c.isSpace()) {
            if (any || !word.isEmpty())
                words.append(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.isEmpty())
        words.append(word);
    qsizetype i = 0;
    if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < words.size() && (words[i].contains(u'=') || words[i].startsWith(u'-')))
            ++i;
    }
    return i < words.size() ? QFileInfo(words[i]).fileName() : QString();
}

// "org.example.Viewer" gives "Viewer". An id without a dot gives an empty string, which addKey()
// ignores.
QString lastDottedPart(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(u'.');
    return dot < 0 ? QString() : id.mid(dot + 1);
}


// The content of a regular file of at most maxBytes, read without blocking on special files: a
// FIFO or device named like a .desktop file is opened non-blocking and then refused.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the process,
        // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    // The check is made on the open descriptor, not on the path, so the file checked is the file
    // read even if the path is replaced in between.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        // Read to the end, up to one byte past the limit (a file that grew since fstat).
        QByteArray data;
        bool failed = false;
        char chunk[8192];
        while (data.size() <= maxBytes) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            data.append(chunk, qsizetype(n));
        }
        // Content over the limit is refused whole rather than cut short, and so is a file whose
        // reading failed halfway.
        if (!failed && data.size() <= maxBytes)
            result = std::move(data);
    }
    ::close(fd);
    return result;
}

// Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. Changes within the same second can
// still be told apart where the file system records them that finely.
qint64 modificationStamp(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Gives nothing for a path that is missing or not a folder, which lets watch() use it as an
// existence test too. Links are followed.
std::optional<qint64> folderStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return modificationStamp(st);
}

bool isDesktopFileName(const char *name)
{
    const size_t length = std::strlen(name);
    constexpr size_t suffix = sizeof(".desktop") - 1;
    // The strict comparison refuses a file named just ".desktop", whose id would be empty once
    // scan() cuts the suffix off.
    return length > suffix && std::strcmp(name + length - suffix, ".desktop") == 0;
}

// One scan's walk through the folders: the .desktop files it found and the folders it entered,
// within the limits.
class Walk {
public:
    struct File {
        QString path;
        QString relative; // to the applications folder, '/' separated
    };

    // Both arguments are kept as references and must outlive the walk.
    Walk(const DesktopEntries::Options &options, const std::atomic_bool &stop) : m_options(options), m_stop(stop) {}

    // The .desktop files under one applications folder, sorted by path. A link given as the
    // folder itself is followed; links to folders inside it are not.
    QList<File> filesOf(const QString &root)
    {
        QList<File> files;
        int fd;
        do {
            fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            enter(fd, QDir::cleanPath(root), QString(), 0, files);
        // readdir() promises no order, and scan() keeps the first file of each id. Both
        // a-b.desktop and a/b.desktop have the id "a-b"; sorting makes the first of them win each
        // time.
        std::sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.path < b.path; });
        return files;
    }

    // Parallel to `folderStamps`: both are appended to together, and watch() pairs them by index.
    QStringList folders;
    QList<qint64> folderStamps;
    bool truncated = false;

private:
    // The flag guards no other data, so relaxed order is enough; seeing it late costs only a
    // little extra work.
    bool stopped() const { return m_stop.load(std::memory_order_relaxed); }

    // Takes over `fd`, an open folder at `depth` levels below its applications folder.
    void enter(int fd, const QString &path, const QString &relative, int depth, QList<File> &files)
    {
        struct stat st {};
        // The set of visited folders lasts for the whole walk, across all applications folders.
        // One that lies inside another and was already entered from there is not read again, and
        // its files keep the ids they got from the outer folder.
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !m_visited.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd); // a folder seen before (say, mounted twice) is not read again
            return;
        }
        // This limit and the file limit count over all applications folders together, so earlier
        // folders use them up first.
        if (int(folders.size()) >= m_options.maxFolders) {
            truncated = true;
            ::close(fd);
            return;
        }
        folders.append(path);
        // Taken before the entries are listed, so a change made during the listing shows as a
        // different stamp when watch() compares.
        folderStamps.append(modificationStamp(st));
        // Once this succeeds the stream owns the descriptor and closedir() closes it; after a
        // failure it still has to be closed here.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Subfolders are set aside until the listing ends, so files at this level are counted
        // against the limit before those further down.
        QList<QByteArray> subfolders;
        while (const dirent *entry = ::readdir(dir)) {
            if (stopped())
                break;
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            unsigned char type = entry->d_type;
            // Some file systems leave the type out of the listing. It is then asked for without
            // following links, so that a link to a folder is not taken for a folder.
            if (type == DT_UNKNOWN) {
                struct stat entryStat {};
                if (::fstatat(::dirfd(dir), name, &entryStat, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(entryStat.st_mode) ? DT_DIR : S_ISLNK(entryStat.st_mode) ? DT_LNK
                     : S_ISREG(entryStat.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                subfolders.append(QByteArray(name));
            } else if ((type == DT_REG || type == DT_LNK) && isDesktopFileName(name)) {
                // A link to a file is read like the file (reading checks it is a regular
                // one); a link to a folder is never entered.
                if (m_files >= m_options.maxFiles) {
                    // The listing goes on past the limit, because subfolders still have to be
                    // collected: they are entered and recorded for watching even when no more
                    // files are taken.
                    truncated = true;
                    continue;
                }
                ++m_files;
                const QString fileName = QFile::decodeName(name);
                files.append(File{path + u'/' + fileName,
                                  relative.isEmpty() ? fileName : relative + u'/' + fileName});
            }
        }
        // With maxDepth 2, the applications folder (depth 0) and two levels below it are read.
        // Each parent stays open during the recursion, so this limit also bounds the open
        // descriptors, to three in that case.
        if (depth < m_options.maxDepth) {
            for (const QByteArray &name : std::as_const(subfolders)) {
                if (stopped())
                    break;
                int child;
                do {
                    // Opening through the parent's descriptor reaches into the folder just listed,
                    // even if its path has been renamed since.
                    child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                } while (child < 0 && errno == EINTR);
                if (child < 0)
                    continue; // gone, unreadable, or replaced by a link since it was listed
                const QString childName = QFile::decodeName(name);
                enter(child, path + u'/' + childName, relative.isEmpty() ? childName : relative + u'/' + childName,
                      depth + 1, files);
            }
        } else if (!subfolders.isEmpty()) {
            truncated = true;
        }
        ::closedir(dir);
    }

    const DesktopEntries::Options &m_options;
    const std::atomic_bool &m_stop;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    int m_files = 0;
};

// The first entry to claim a key keeps it. As scan() visits folders in order of precedence, a
// later folder cannot take over a class or program name.
void addKey(QHash<QString, qsizetype> &map, const QString &key, qsizetype index)
{
    if (!key.isEmpty() && !map.contains(key))
        map.insert(key, index);
}

} // namespace

QStringList DesktopEntries::standardFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

DesktopEntries::DesktopEntries(QStringList folders, QObject *parent)
    : DesktopEntries(std::move(folders), Options(), parent)
{
}

// The stop flag is shared with the running scan because the worker thread may still read it after
// this object is gone. Signals are connected before the first scan starts.
DesktopEntries::DesktopEntries(QStringList folders, Options options, QObject *parent)
    : QObject(parent),
      m_folders(std::move(folders)),
      m_options(std::move(options)),
      m_stop(std::make_shared<std::atomic_bool>(false)),
      m_watcher(new QFileSystemWatcher(this)),
      m_rescanTimer(new QTimer(this))
{
    m_rescanTimer->setSingleShot(true);
    m_rescanTimer->setInterval(m_options.rescanDelayMs);
    connect(m_rescanTimer, &QTimer::timeout, this, &DesktopEntries::startScan);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DesktopEntries::rescan);
    startScan();
}

DesktopEntries::~DesktopEntries()
{
    // A scan still running stops at its next check; its result is dropped.
    m_stop->store(true);
}

std::optional<DesktopEntry> DesktopEntries::parse(const QString &path, const QString &id, qint64 maxBytes)
{
    const auto content = readRegularFile(path, maxBytes);
    if (!content)
        return std::nullopt;
    return parseContent(*content, path, id, QLocale().name());
}

std::optional<DesktopEntry> DesktopEntries::parseContent(const QByteArray &bytes, const QString &path,
                                                         const QString &id, const QString &localeName)
{
    const QString content = QString::fromUtf8(bytes);
    // For the locale "de_DE" this is "de", so both Name[de_DE] and Name[de] are collected below.
    const QString language = localeName.section(u'_', 0, 0);
    const QString localNameKey = QStringLiteral("Name[") + localeName + u']';
    const QString languageNameKey = QStringLiteral("Name[") + language + u']';
    bool inMainGroup = false;
    QString name, localName, localLanguageName, type, exec;
    DesktopEntry entry;
    bool hidden = false;
    for (QStringView line : QStringView(content).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Name or Exec of an action group
            // cannot overwrite those of the application.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first '=' separates, so a value may contain more of them. A line without one,
        // or with nothing before it, is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // When a key is repeated within the group, the last value counts.
        if (key == u"Name")
            name = value;
        else if (key == localNameKey)
            localName = value;
        else if (key == languageNameKey)
            localLanguageName = value;
        else if (key == u"Type")
            type = value;
        else if (key == u"Exec")
            exec = value;
        else if (key == u"StartupWMClass")
            entry.startupWMClass = value;
        else if (key == u"Icon")
            entry.icon = value;
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    // A missing Type leaves the string empty and is refused here as well.
    if (hidden || type != u"Application")
        return std::nullopt;
    entry.id = id;
    entry.path = path;
    // The choice is made after all lines are read, so the order of the names in the file does not
    // matter: full locale first, then language, then the plain name.
    entry.name = !localName.isEmpty() ? localName : !localLanguageName.isEmpty() ? localLanguageName : name;
    entry.execName = execProgram(exec);
    return entry;
}

// Works from its arguments alone, since it runs on a worker thread while the object may be in use
// or already destroyed. `folders` must be in order of precedence. When stopped it returns what it
// has so far, which startScan() drops.
DesktopEntries::Index DesktopEntries::scan(const QStringList &folders, const Options &options,
                                           const QString &localeName, const std::atomic_bool &stop)
{
    Index index;
    Walk walk(options, stop);
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (stop.load(std::memory_order_relaxed))
            break;
        for (const Walk::File &file : walk.filesOf(folder)) {
            if (stop.load(std::memory_order_relaxed))
                break;
            // "tools/viewer.desktop" becomes the id "tools-viewer". Cutting a fixed length is
            // correct because the walk only returns names with that suffix.
            QString id = file.relative;
            id.chop(qsizetype(qstrlen(".desktop")));
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue; // a folder with higher precedence has it (possibly hidden there)
            // Marked before the file is read, so an unreadable, hidden or non-application file
            // also blocks the same id in later folders. That is how an entry in a user's folder
            // hides a system one.
            seen.insert(id);
            const auto content = readRegularFile(file.path, options.maxFileBytes);
            if (!content)
                continue;
            if (auto entry = parseContent(*content, file.path, id, localeName)) {
                // The maps store positions in `entries`, so the position is taken before the
                // append, and entries must not be removed or reordered later.
                const qsizetype at = index.entries.size();
                index.byId.insert(entry->id, at);
                addKey(index.byWMClass, entry->startupWMClass, at);
                addKey(index.byFoldedWMClass, entry->startupWMClass.toCaseFolded(), at);
                addKey(index.byFoldedId, entry->id.toCaseFolded(), at);
                // The tail of the id is only a guess at the window class, so it is offered just
                // for entries that do not state theirs.
                if (entry->startupWMClass.isEmpty())
                    addKey(index.byFoldedIdTail, lastDottedPart(entry->id).toCaseFolded(), at);
                addKey(index.byFoldedExec, entry->execName.toCaseFolded(), at);
                index.entries.append(std::move(*entry));
            }
        }
    }
    index.folders = std::move(walk.folders);
    index.folderStamps = std::move(walk.folderStamps);
    index.truncated = walk.truncated;
    return index;
}

// A running timer is not restarted: a burst of changes leads to one scan, and a steady stream of
// them cannot put it off forever.
void DesktopEntries::rescan()
{
    if (!m_rescanTimer->isActive())
        m_rescanTimer->start();
}

void DesktopEntries::startScan()
{
    // However many requests arrive during a scan, they collapse into one flag and lead to one
    // further scan.
    if (m_scanning) {
        m_rescanAfterScan = true;
        return;
    }
    m_scanning = true;
    m_rescanAfterScan = false;
    // Everything is passed as a parameter because parameters are kept in the coroutine's frame,
    // while captures would vanish with this temporary lambda at the end of the statement. The
    // coroutine runs on although its task is discarded, and the guarded pointer tells it whether
    // the object still exists.
    [](QPointer<DesktopEntries> self, QStringList folders, Options options, QString localeName,
       std::shared_ptr<std::atomic_bool> stop) -> QCoro::Task<void> {
        // A named future: g++ 12 mishandles temporaries with captures inside co_await.
        QFuture<std::shared_ptr<const Index>> future = QtConcurrent::run(
            [folders = std::move(folders), options = std::move(options), localeName = std::move(localeName), stop] {
                if (options.scanStarting)
                    options.scanStarting();
                return std::make_shared<const Index>(scan(folders, options, localeName, *stop));
            });
        std::shared_ptr<const Index> index = co_await future;
        if (self && !stop->load())
            self->scanFinished(std::move(index));
    }(this, m_folders, m_options, QLocale().name(), m_stop);
}

void DesktopEntries::scanFinished(std::shared_ptr<const Index> index)
{
    m_scanning = false;
    m_index = std::move(index);
    // Must come before the flag is tested below, since watch() sets it when a folder changed too
    // early to be noticed.
    watch(m_index->folders, m_index->folderStamps);
    emit indexChanged();
    if (m_rescanAfterScan) {
        m_rescanAfterScan = false;
        rescan();
    }
}

void DesktopEntries::watch(const QStringList &folders, const QList<qint64> &stamps)
{
    QSet<QString> wanted(folders.cbegin(), folders.cend());
    // An applications folder that does not exist yet is noticed through its parent.
    for (const QString &folder : std::as_const(m_folders)) {
        const QString clean = QDir::cleanPath(folder);
        // Folders the scan entered need no check on disk. For a missing /a/applications, /a is
        // watched if it exists, and the creation of the folder then triggers a rescan.
        if (!wanted.contains(clean) && !folderStamp(clean)) {
            const QString parent = QFileInfo(clean).path();
            if (folderStamp(parent))
                wanted.insert(parent);
        }
    }
    // Only the difference is applied, so a folder that stays wanted is watched without a gap in
    // which a change could be lost.
    const QStringList watched = m_watcher->directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    const QSet<QString> already(watched.cbegin(), watched.cend());
    bool changedMeanwhile = false;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // A folder already watched needs no stamp comparison: changes during the scan were
        // reported by the watcher itself.
        if (already.contains(folders[i]))
            continue;
        // A folder that changed between its scan and its watch is scanned again.
        if (m_watcher->addPath(folders[i]) && folderStamp(folders[i]) != std::optional<qint64>(stamps.value(i)))
            changedMeanwhile = true;
    }
    // What remains are the parents of missing folders, which were not scanned and have no stamp to
    // compare.
    for (const QString &path : std::as_const(wanted)) {
        if (!already.contains(path) && !folders.contains(path))
            m_watcher->addPath(path);
    }
    if (changedMeanwhile)
        m_rescanAfterScan = true;
}

QStringList DesktopEntries::watchedFolders() const
{
    return m_watcher->directories();
}

std::optional<DesktopEntry> DesktopEntries::find(const QString &id) const
{
    if (!m_index)
        return std::nullopt;
    const auto it = m_index->byId.constFind(id);
    if (it == m_index->byId.constEnd())
        return std::nullopt;
    return m_index->entries[*it];
}

// Tries the surest evidence first and stops at the first hit. For the class "Viewer" and an entry
// "org.example.Viewer" without a StartupWMClass, the class maps and the full id miss, and the id's
// tail "viewer" matches.
std::optional<DesktopEntry> DesktopEntries::match(const QString &instance, const QString &windowClass,
                                                  const QString &programName) const
{
    if (!m_index)
        return std::nullopt;
    const Index &index = *m_index;
    const auto lookUp = [&index](const QHash<QString, qsizetype> &map, const QString &key) -> std::optional<DesktopEntry> {
        if (key.isEmpty())
            return std::nullopt;
        const auto it = map.constFind(key);
        if (it == map.constEnd())
            return std::nullopt;
        return index.entries[*it];
    };
    const QString names[] = {windowClass, instance};
    const QString folded[] = {windowClass.toCaseFolded(), instance.toCaseFolded()};
    for (const QString &n : names) {
        if (auto e = lookUp(index.byWMClass, n))
            return e;
    }
    // Both names are tried in one map before the next map, so a class matched by the instance name
    // beats an id matched by the window class.
    for (const QHash<QString, qsizetype> *map : {&index.byFoldedWMClass, &index.byFoldedId, &index.byFoldedIdTail}) {
        for (const QString &n : folded) {
            if (auto e = lookUp(*map, n))
                return e;
        }
    }
    // The program name comes last because several entries can start the same program, and the map
    // knows only the first of them.
    for (const QString &n : {instance, windowClass, programName}) {
        if (auto e = lookUp(index.byFoldedExec, n.toCaseFolded()))
            return e;
    }
    return std::nullopt;
}

} // namespace ondrel::platform
