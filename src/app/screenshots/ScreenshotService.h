#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel {

class ClipStore;
class ClipboardService;
class ScreenshotWatcher;

// Turns every new screenshot in the folder the user chose into an image clip. The folder is
// kept in the preferences (`screenshotBookmark`, the folder's absolute path as UTF-8, and
// `screenshotFolderName` for display); watching is wanted while `watchScreenshots` is on,
// capture is approved and images are among the saved types. Each reported file goes through
// the clipboard service's file import, attributed to "Screenshot", under the capture consent,
// the pause and the ignored applications. Only screenshots saved after watching began are
// imported. Main thread only.
class ScreenshotService : public QObject {
    Q_OBJECT
public:
    static inline const QString kAccessUnavailable =
        QStringLiteral("Screenshot folder access is unavailable. Choose the folder again in Settings.");
    static inline const QString kNotSavedPrefix = QStringLiteral("Screenshot couldn’t be saved. ");

    // Asks the user for a folder; none when cancelled.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>()>;

    ScreenshotService(ClipStore &store, ClipboardService &clipboard, QObject *parent = nullptr);
    ~ScreenshotService() override;

    // Brings watching in line with the preferences: starts, restarts or stops the watcher.
    // Does nothing when nothing relevant changed. Failures go to the store's error line.
    void configure();
    // Also calls configure() (in a later turn) whenever the preferences change.
    void followPreferences();
    // Lets the user pick the folder, stores it, turns watching on, saves and configures.
    QCoro::Task<void> chooseFolder();
    // The same after the choice: the folder given by its path.
    void useFolder(const QString &path);
    // The folder dialog; the real one unless set.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    bool isWatching() const { return m_watcher != nullptr; }
    const std::optional<QString> &folder() const { return m_folder; }
    ScreenshotWatcher *watcher() const { return m_watcher.get(); }
    qsizetype importsRunning() const { return m_imports.size(); }

    // The stored form of a folder, and the folder a stored form names (an existing folder
    // given by an absolute path); none when it names nothing usable.
    static QByteArray bookmark(const QString &folder);
    static std::optional<QString> resolve(const QByteArray &bookmark);

private:
    void stop();
    void handle(const QString &file, const QString &folder);
    static QCoro::Task<void> runImport(QPointer<ScreenshotService> self, QPointer<ClipboardService> clipboard,
                                       QUuid key, QString file, QString folder, QByteArray bookmark,
                                       CancellationToken token);
    bool stillWatching(const QString &folder, const QByteArray &bookmark) const;

    ClipStore &m_store;
    ClipboardService &m_clipboard;
    std::unique_ptr<ScreenshotWatcher> m_watcher;
    std::optional<QString> m_folder;
    std::optional<QByteArray> m_currentBookmark;
    QHash<QUuid, CancellationToken> m_imports;
    FolderChooser m_chooser;
    bool m_following = false;
};

} // namespace ondrel
