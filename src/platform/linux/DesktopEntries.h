#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace ondrel::platform {

// An installed application, from its .desktop file.
struct DesktopEntry {
    QString id;             // file name relative to its applications folder, '/' as '-', no ".desktop"
    QString name;           // Name (localised when the file has the user's language)
    QString path;           // the .desktop file
    QString startupWMClass; // StartupWMClass
    QString execName;       // file name of the program Exec starts
    QString icon;           // Icon: a theme icon name or an absolute image path, as written

    friend bool operator==(const DesktopEntry &, const DesktopEntry &) = default;
};

// The .desktop files of the installed applications, indexed by id and searched by window class.
// Folders earlier in the list take precedence for the same id (the XDG order: the user's own
// folder first).
//
// The folders are read by a scan on a worker thread; lookups on the owning thread answer from
// the last finished scan and never wait (before the first scan has finished they find nothing).
// A scan goes into subfolders (their path becomes part of the id, joined with '-') without
// following folder links, so a link loop or a link to / cannot make it run on; it stops at
// the limits below and reads only regular files. Every scanned folder is watched, and a change
// in any of them starts a new scan after a short pause that gathers further changes.
// Bigger .desktop files are not read.
inline constexpr qint64 kDesktopFileMaxBytes = 64 * 1024;

class DesktopEntries final : public QObject {
    Q_OBJECT
public:
    struct Options {
        int maxFiles = 20'000;             // .desktop files read by one scan, all folders together
        int maxFolders = 2'000;            // folders entered (and watched) by one scan
        int maxDepth = 8;                  // subfolder levels below each applications folder
        qint64 maxFileBytes = kDesktopFileMaxBytes; // bigger .desktop files are skipped
        int rescanDelayMs = 200;           // pause after a change before the new scan
        // Called on the worker thread as each scan begins (tests hold a scan here).
        std::function<void()> scanStarting;
    };

    // What one scan found.
    struct Index {
        QList<DesktopEntry> entries; // in precedence order
        QHash<QString, qsizetype> byId;
        // First entry (in precedence order) for each key of the match() steps; case-folded keys
        // for the steps that ignore case.
        QHash<QString, qsizetype> byWMClass;
        QHash<QString, qsizetype> byFoldedWMClass;
        QHash<QString, qsizetype> byFoldedId;
        QHash<QString, qsizetype> byFoldedIdTail; // last dotted part, entries without StartupWMClass
        QHash<QString, qsizetype> byFoldedExec;
        QStringList folders;       // every folder the scan entered (the ones to watch)
        QList<qint64> folderStamps; // their modification times (ns) when the scan read them
        bool truncated = false; // a limit stopped the scan short
    };

    // The XDG applications folders ($XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS).
    static QStringList standardFolders();

    // Starts the first scan at once.
    explicit DesktopEntries(QStringList folders = standardFolders(), QObject *parent = nullptr);
    DesktopEntries(QStringList folders, Options options, QObject *parent = nullptr);
    ~DesktopEntries() override;

    const QStringList &folders() const { return m_folders; }

    std::optional<DesktopEntry> find(const QString &id) const;
    // The application a window belongs to, from its WM_CLASS instance and class and the file
    // name of its process's program: StartupWMClass first, then the desktop-file id (whole or
    // its last dotted part), then the program Exec starts.
    std::optional<DesktopEntry> match(const QString &instance, const QString &windowClass,
                                      const QString &programName = {}) const;

    // A scan has finished and its index answers lookups.
    bool isLoaded() const { return m_index != nullptr; }
    // The index lookups answer from; none before the first scan has finished.
    std::shared_ptr<const Index> index() const { return m_index; }
    // A scan is running on the worker thread.
    bool isScanning() const { return m_scanning; }
    // The folders the current index was read from and that are watched.
    QStringList watchedFolders() const;

    // Asks for a new scan after the pause; requests while one is pending or running are merged.
    void rescan();

    // Reads one .desktop file; none when it is not a regular file of at most `maxBytes`, or not
    // a visible application entry. Any thread.
    static std::optional<DesktopEntry> parse(const QString &path, const QString &id,
                                             qint64 maxBytes = kDesktopFileMaxBytes);
    // The entry a .desktop file's content describes, with names localised for `localeName`
    // (such as "de_DE"). Any thread.
    static std::optional<DesktopEntry> parseContent(const QByteArray &content, const QString &path,
                                                    const QString &id, const QString &localeName);
    // Scans the folders into an index, stopping early once `stop` is set. Any thread.
    static Index scan(const QStringList &folders, const Options &options, const QString &localeName,
                      const std::atomic_bool &stop);

signals:
    // A scan finished and its index now answers lookups.
    void indexChanged();

private:
    void startScan();
    void scanFinished(std::shared_ptr<const Index> index);
    void watch(const QStringList &folders, const QList<qint64> &stamps);

    QStringList m_folders;
    Options m_options;
    std::shared_ptr<const Index> m_index;
    bool m_scanning = false;
    bool m_rescanAfterScan = false;
    std::shared_ptr<std::atomic_bool> m_stop;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_rescanTimer = nullptr;
};

} // namespace ondrel::platform
