/*
 * Keeps one folder watcher in step with the stored preferences and turns each file it reports into
 * an import. A chosen folder and a changed preference both lead to configure(), the one place that
 * starts a watcher; handle() then registers a key and a token for each import in m_imports, and
 * stop() cancels them all. Imports run as coroutines that can outlast the watcher, and even the
 * service. Each therefore carries the folder and bookmark it started with, and stillWatching()
 * compares those with the current ones.
 */
#include "ScreenshotService.h"

#include "ScreenshotWatcher.h"
#include "clipboard/ClipboardService.h"
#include "clipboard/ErrorText.h"
#include "io/FileSystem.h"
#include "store/ClipStore.h"

#include <QCoro/QCoroFuture>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPromise>

#include <exception>

namespace ondrel {

namespace {

// The pause isn't tested here. The watcher keeps running through it and handle() drops what is
// reported, so pictures saved while paused don't turn up when the pause ends.
bool imagesWanted(const Preferences &p)
{
    return p.captureApproved && p.allowedCaptureKinds.contains(ClipKind::image);
}

// The folder dialog, window-modal on the active window and opened with open().
QCoro::Task<std::optional<QString>> askForFolder()
{
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowTitle(QStringLiteral("Choose where the system saves screenshots. Only new screenshots will be added."));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Watch new screenshots"));
    dialog->setWindowModality(Qt::WindowModal);
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
        std::optional<QString> chosen;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            chosen = files.first();
        promise->addResult(chosen);
        promise->finish();
    });
    // The dialog can be destroyed without finishing, for instance along with its parent window.
    // Without this answer the coroutine below would wait for good. After a normal finish the
    // promise is already finished and nothing happens.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    });
    dialog->open();
    std::optional<QString> chosen = co_await answer;
    co_return chosen;
}

} // namespace

ScreenshotService::ScreenshotService(ClipStore &store, ClipboardService &clipboard, QObject *parent)
    : QObject(parent), m_store(store), m_clipboard(clipboard), m_chooser(askForFolder)
{
}

ScreenshotService::~ScreenshotService() { stop(); }

QByteArray ScreenshotService::bookmark(const QString &folder)
{
    // Cleaning makes "/a/b/" and "/a/b" the same bytes, which matters because configure() compares
    // bookmarks byte for byte.
    return QDir::cleanPath(folder).toUtf8();
}

std::optional<QString> ScreenshotService::resolve(const QByteArray &bookmark)
{
    const QString path = QString::fromUtf8(bookmark);
    // A relative path would depend on the working directory, and an embedded null character would
    // cut the path short in system calls.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)) || !fs::isFolder(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

void ScreenshotService::followPreferences()
{
    // A second connection would run configure() twice for each change.
    if (m_following)
        return;
    m_following = true;
    connect(&m_store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.preferences || change.reset)
                    configure();
            },
            Qt::QueuedConnection);
}

void ScreenshotService::configure()
{
    const Preferences &p = m_store.snapshot().preferences;
    if (!imagesWanted(p) || p.watchScreenshots != true || !p.screenshotBookmark) {
        stop();
        return;
    }
    const QByteArray stored = *p.screenshotBookmark;
    // A restart would cancel running imports and take a new baseline, which would swallow a
    // screenshot already saved but not yet reported. An unrelated preference change must therefore
    // leave the watcher alone.
    if (m_currentBookmark == stored && m_watcher)
        return;
    stop();

    const std::optional<QString> folder = resolve(stored);
    if (!folder) {
        // m_currentBookmark stays empty after a failure, so the next configure() tries the same
        // folder again.
        m_store.setError(kAccessUnavailable);
        return;
    }
    m_folder = folder;
    const QPointer<ScreenshotService> self(this);
    const QString watched = *folder;
    auto watcher = std::make_unique<ScreenshotWatcher>(
        watched,
        [self, watched](const QString &file) {
            if (self)
                self->handle(file, watched);
        },
        [self](const QString &message) {
            if (self)
                self->m_store.setError(message);
        });
    try {
        watcher->start();
    } catch (const std::exception &) {
        stop();
        m_store.setError(kAccessUnavailable);
        return;
    }
    // Stored only once start() has succeeded, so isWatching() is never true for a watcher that
    // failed to start.
    m_watcher = std::move(watcher);
    m_currentBookmark = stored;
}

void ScreenshotService::stop()
{
    // This only asks the imports to stop. Each coroutine still runs to its own end, where removing
    // its key from the emptied hash does nothing.
    for (const CancellationToken &token : std::as_const(m_imports))
        token.cancel();
    m_imports.clear();
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
    m_folder.reset();
    m_currentBookmark.reset();
}

bool ScreenshotService::stillWatching(const QString &folder, const QByteArray &bookmark) const
{
    // The preferences are checked besides the members because configure() may run in a later turn
    // than the change. In between, m_folder and m_currentBookmark still describe the old choice.
    const Preferences &p = m_store.snapshot().preferences;
    return m_folder == folder && m_currentBookmark == bookmark && m_watcher && p.watchScreenshots == true &&
           p.screenshotBookmark == bookmark;
}

void ScreenshotService::handle(const QString &file, const QString &folder)
{
    const Preferences &p = m_store.snapshot().preferences;
    if (!p.captureApproved || p.paused || m_store.needsRecovery() || !p.allowedCaptureKinds.contains(ClipKind::image))
        return; // skipped for good: the watcher has it in its baseline
    if (!m_currentBookmark)
        return;
    const QUuid key = QUuid::createUuid();
    CancellationToken token;
    m_imports.insert(key, token);
    runImport(QPointer<ScreenshotService>(this), QPointer<ClipboardService>(&m_clipboard), key, file, folder,
              *m_currentBookmark, token); // runs by itself
}

QCoro::Task<void> ScreenshotService::runImport(QPointer<ScreenshotService> self, QPointer<ClipboardService> clipboard,
                                               QUuid key, QString file, QString folder, QByteArray bookmark,
                                               CancellationToken token)
{
    // The parameters are taken by value, so they live in the coroutine's frame and stay valid if
    // the service goes away during the import.
    std::optional<QString> failure;
    if (clipboard) {
        std::function<bool()> authorized = [self, folder, bookmark] {
            return self && self->stillWatching(folder, bookmark);
        };
        try {
            QCoro::Task<bool> importing = clipboard->importFileAsync(
                QUrl::fromLocalFile(file), ClipboardService::kScreenshotSource, ClipboardService::kScreenshotBundle,
                true, std::nullopt, false, std::move(authorized), token);
            // Cancellation is a normal end and stays silent; other standard exceptions become the
            // text reported below.
            co_await importing;
        } catch (const Cancelled &) {
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    }
    // The service may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // After a change of folder the failure is not reported.
    if (failure && self->m_folder == std::optional<QString>(folder))
        self->m_store.setError(kNotSavedPrefix + *failure);
    self->m_imports.remove(key);
}

QCoro::Task<void> ScreenshotService::chooseFolder()
{
    const QPointer<ScreenshotService> self(this);
    // The copy keeps the function object, and any captures its coroutine uses, alive if
    // setFolderChooser() replaces m_chooser while the question is open.
    FolderChooser chooser = m_chooser;
    QCoro::Task<std::optional<QString>> asking = chooser();
    const std::optional<QString> chosen = co_await asking;
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    useFolder(*chosen);
}

void ScreenshotService::useFolder(const QString &path)
{
    if (!QDir::isAbsolutePath(path) || !fs::isFolder(path)) {
        m_store.setError(QStringLiteral("Couldn’t remember this folder. ") +
                         QStringLiteral("The folder isn’t available."));
        return;
    }
    const QString folder = QDir::cleanPath(path);
    const QByteArray stored = bookmark(folder);
    // "/home/a/Pictures" gives "Pictures". The root has nothing after its slash, so it keeps "/"
    // instead of an empty name.
    const QString name = folder == QStringLiteral("/") ? folder : folder.mid(folder.lastIndexOf(u'/') + 1);
    // One change of the preferences, published and saved once.
    m_store.updatePreferences([&](Preferences &p) {
        p.screenshotBookmark = stored;
        p.screenshotFolderName = name;
        p.watchScreenshots = true;
    });
    // Starts watching at once, even without followPreferences(). If that is connected too, its
    // later call finds the same bookmark with a live watcher and returns.
    configure();
}

} // namespace ondrel
