#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace ondrel {

// Watches one folder and reports each new screenshot in it once, as soon as its size has
// stopped changing. Files that were in the folder when watching began are never reported; a
// new file is reported at the first scan that sees the same non-zero size as the scan before
// and finds it a screenshot (ScreenshotNames: an image name a screenshot tool gives, or our
// own mark); a file that has not qualified after kAttemptLimit further scans is given up.
// Only regular files count: a symbolic link is never recorded, whatever it points to.
//
// The folder's events arrive through QFileSystemWatcher; a burst of them gives one scan
// kDebounceMs after the last, and scans follow each other at that pace while new files are
// waiting. The listing and the file checks of a scan run on a worker thread; the decisions
// and both callbacks run on the main thread.
class ScreenshotWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 700;
    static constexpr int kAttemptLimit = 10;
    static inline const QString kUnavailable =
        QStringLiteral("Screenshot folder is unavailable. Choose it again in Settings.");

    // One entry of a scan, as the worker saw it.
    struct Entry {
        QString name;
        bool regular = false;    // lstat: a regular file (not a link, folder or device)
        qint64 size = 0;
        bool screenshot = false; // regular, image name, and a tool's name or our mark
    };

    ScreenshotWatcher(QString directory, std::function<void(const QString &path)> onScreenshot,
                      std::function<void(const QString &message)> onError, QObject *parent = nullptr);
    ~ScreenshotWatcher() override;

    const QString &directory() const { return m_directory; }
    // Begins watching with a fresh baseline (the folder's present listing). Throws the
    // listing's error (PosixError) when the folder can't be listed, FileError when it can't be
    // watched; the watcher stays stopped then.
    void start();
    // Ends watching; safe when stopped. The baseline stays until the next start.
    void stop();
    bool isRunning() const { return m_events != nullptr; }
    // Files seen but not yet reported or given up.
    qsizetype candidateCount() const { return m_candidates.size(); }

    // Whether the file is a screenshot: a regular file (never followed through a link) with an
    // image extension whose name a screenshot tool gives or that carries our mark.
    static bool isScreenshot(const QString &path);
    // The folder's visible entries with an image extension, in name order, skipping those in
    // `known`; none when the folder can't be listed. Blocking.
    static std::optional<QList<Entry>> list(const QString &directory, const QSet<QString> &known);

private:
    void schedule();
    void scan();
    void apply(const std::optional<QList<Entry>> &listing);

    struct Candidate {
        int attempts = 0;
        qint64 size = 0;
    };

    QString m_directory;
    std::function<void(const QString &)> m_onScreenshot;
    std::function<void(const QString &)> m_onError;
    QSet<QString> m_baseline;
    QHash<QString, Candidate> m_candidates;
    QFileSystemWatcher *m_events = nullptr;
    QTimer *m_pending = nullptr;
    bool m_scanning = false;
    bool m_rescan = false;
    // Moves on at every start and stop: a scan that finishes afterwards is dropped.
    quint64 m_generation = 0;
};

} // namespace ondrel
