#include "AppRuntime.h"
#include "RuntimeSteps.h"

#include "clipboard/ClipboardService.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "util/Errors.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace ondrel {

namespace {

// Runs a drop import by itself on the main thread; an error other than cancellation goes to the
// store's error line with the given prefix.
template <typename Start>
void runLater(QPointer<AppRuntime> runtime, QString prefix, Start start)
{
    QTimer::singleShot(0, runtime, [runtime, prefix = std::move(prefix), start = std::move(start)]() mutable {
        if (!runtime)
            return;
        [](QPointer<AppRuntime> runtime, QString prefix, Start start) -> QCoro::Task<void> {
            try {
                QCoro::Task<bool> work = start(*runtime);
                co_await work;
            } catch (const Cancelled &) {
            } catch (const std::exception &e) {
                if (!runtime)
                    co_return;
                const auto *own = dynamic_cast<const Error *>(&e);
                runtime->store().setError(prefix + (own ? own->description() : QString::fromLocal8Bit(e.what())));
            }
        }(runtime, std::move(prefix), std::move(start));
    });
}

} // namespace

AppRuntime::AppRuntime(Setup setup, QObject *parent)
    : QObject(parent),
      m_store(std::make_unique<ClipStore>(setup.libraryFolder, setup.loading)),
      m_clipboard(std::make_unique<ClipboardService>(*m_store, setup.platform)),
      m_steps(setup.steps ? std::move(setup.steps) : std::make_shared<RuntimeSteps>()),
      m_dialogs(std::move(setup.dialogs))
{
    m_showingOnboarding = !m_store->snapshot().preferences.onboardingCompleted;
}

AppRuntime::~AppRuntime() = default;

namespace {

template <typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void AppRuntime::setSettings(bool value)
{
    if (assign(m_settings, value))
        emit settingsChanged();
}

void AppRuntime::setSettingsTab(const QString &tab)
{
    if (assign(m_settingsTab, tab))
        emit settingsTabChanged();
}

void AppRuntime::setEditor(std::optional<Clip> clip)
{
    m_editor = std::move(clip);
    emit editorChanged();
}

void AppRuntime::setPreview(std::optional<Clip> clip)
{
    m_preview = std::move(clip);
    emit previewChanged();
}

void AppRuntime::setPanelEditor(std::optional<Clip> clip)
{
    m_panelEditor = std::move(clip);
    emit panelEditorChanged();
}

void AppRuntime::setPanelPreview(std::optional<Clip> clip)
{
    m_panelPreview = std::move(clip);
    emit panelPreviewChanged();
}

void AppRuntime::setPanelSettings(bool value)
{
    if (assign(m_panelSettings, value))
        emit panelSettingsChanged();
}

void AppRuntime::setShowingOnboarding(bool value)
{
    if (assign(m_showingOnboarding, value))
        emit showingOnboardingChanged();
}

void AppRuntime::start()
{
    if (m_started)
        return;
    m_started = true;
    m_clipboard->start();
    emit startedChanged();
}

void AppRuntime::quit()
{
    m_clipboard->stop();
    m_store->flush();
    QCoreApplication::quit();
}

void AppRuntime::showSettings(const QString &tab)
{
    setSettingsTab(tab);
    if (panelShowing()) {
        setPanelEditor(std::nullopt);
        setPanelPreview(std::nullopt);
        setPanelSettings(true);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setSettings(true);
}

void AppRuntime::edit(const Clip &clip)
{
    if (panelShowing()) {
        setPanelPreview(std::nullopt);
        setPanelEditor(clip);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setEditor(clip);
}

void AppRuntime::inspect(const Clip &clip)
{
    if (panelShowing()) {
        setPanelEditor(std::nullopt);
        setPanelPreview(clip);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setPreview(clip);
}

void AppRuntime::note(const std::optional<ClipCollection> &collection)
{
    Clip clip = Clip::create(ClipKind::text, QString(), QString(), QStringLiteral("Ondrel"),
                           QStringLiteral("local.ondrel.app"));
    if (collection) {
        clip.collectionID = collection->id;
        clip.column = collection->columns.isEmpty() ? QStringLiteral("Saved") : collection->columns.first();
    } else {
        clip.column = QStringLiteral("Saved");
    }
    edit(clip);
}

void AppRuntime::save(const Clip &edited)
{
    Q_UNUSED(edited);
}

bool AppRuntime::canRemindOnReturn(const Clip &clip) const
{
    Q_UNUSED(clip);
    return false;
}

void AppRuntime::importFiles() {}
void AppRuntime::importLibrary() {}
void AppRuntime::exportLibrary() {}
void AppRuntime::openSupportPage() {}
void AppRuntime::applyShortcuts() {}

void AppRuntime::beginShortcutRecording()
{
    ++m_shortcutRecordingDepth;
    applyShortcuts();
}

void AppRuntime::endShortcutRecording()
{
    m_shortcutRecordingDepth = std::max(0, m_shortcutRecordingDepth - 1);
    applyShortcuts();
}

bool AppRuntime::dropped(const QMimeData &data)
{
    if (m_store->needsRecovery())
        return false;
    const DropPayload::Items drop = DropPayload::items(data);
    if (drop.tooMany) {
        m_store->setError(QStringLiteral("Drop up to 200 items at a time."));
        return false;
    }
    const QPointer<AppRuntime> self(this);
    const QString dropSource = QString(DropPayload::kDropSource);
    const QString dropBundle = QString(DropPayload::kDropSourceBundleID);
    bool started = false;
    for (const DropPayload::Item &item : drop.items) {
        switch (item.kind) {
        case DropPayload::Item::Kind::file: {
            const auto url = DropPayload::fileUrl(QVariant(item.data));
            if (!url) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped file."));
                break;
            }
            runLater(self, QString(), [url = *url](AppRuntime &rt) {
                return rt.clipboard().importFileAsync(url, QString(DropPayload::kFileSource),
                                                      QString(DropPayload::kFileSourceBundleID), false, std::nullopt,
                                                      false);
            });
            started = true;
            break;
        }
        case DropPayload::Item::Kind::png:
        case DropPayload::Item::Kind::tiff:
            if (item.data.isEmpty())
                m_store->setError(QStringLiteral("Couldn’t read the dropped image."));
            else if (m_clipboard->importImageData(item.data, dropSource, dropBundle))
                started = true;
            break;
        case DropPayload::Item::Kind::rtf:
            if (item.data.isEmpty()) {
                m_store->setError(QStringLiteral("Couldn’t read the formatted text. Try dropping plain text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the formatted text. "),
                     [rtf = item.data, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(QString(), rtf, dropSource, dropBundle);
                     });
            started = true;
            break;
        case DropPayload::Item::Kind::text: {
            // Measured before it is decoded: oversized text is refused unread.
            if (DropPayload::tooLarge(item)) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped text. ") +
                                  FileError(FileError::Code::fileReadTooLarge).description());
                break;
            }
            const auto text = DropPayload::text(item.data);
            if (!text) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the dropped text. "),
                     [text = *text, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(text, std::nullopt, dropSource, dropBundle);
                     });
            started = true;
            break;
        }
        }
    }
    return started;
}

} // namespace ondrel
