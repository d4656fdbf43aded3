#pragma once

#include "model/Models.h"
#include "store/ClipStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace ondrel {

// Which sheet shows where. The settings, the clip editor and the clip preview open on the
// library window, or in the quick panel while it shows; at most one settings sheet is open in
// each. The first-run card is a sheet of the library window too. A request for a sheet whose
// window this build lacks changes nothing, and every entry to it is disabled or hidden.
// Everything here runs on the main thread.
class SheetRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(bool panelSettings READ panelSettings WRITE setPanelSettings NOTIFY panelSettingsChanged)
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding WRITE setShowingOnboarding NOTIFY showingOnboardingChanged)

public:
    // The first-run card follows the store's preferences once they are loaded.
    explicit SheetRouter(ClipStore &store, QObject *parent = nullptr);

    // Whether the quick panel shows; sheets open there while it does. Unset: never.
    std::function<bool()> panelShowing;
    // Installed by the library window whenever it is shown: brings the window up. Called
    // before a sheet opens on the window.
    std::function<void()> openLibraryWindow;

    // The windows a request may open. The library window declares the ones this build has.
    enum class Window : unsigned { settings = 1, editor = 2, preview = 4 };
    bool hasWindow(Window window) const { return m_windows & unsigned(window); }
    void setWindowAvailable(Window window, bool available);

    bool settings() const { return m_settings; }
    void setSettings(bool value);
    QString settingsTab() const { return m_settingsTab; }
    void setSettingsTab(const QString &tab);
    const std::optional<Clip> &editor() const { return m_editor; }
    void setEditor(std::optional<Clip> clip);
    const std::optional<Clip> &preview() const { return m_preview; }
    void setPreview(std::optional<Clip> clip);
    const std::optional<Clip> &panelEditor() const { return m_panelEditor; }
    void setPanelEditor(std::optional<Clip> clip);
    const std::optional<Clip> &panelPreview() const { return m_panelPreview; }
    void setPanelPreview(std::optional<Clip> clip);
    bool panelSettings() const { return m_panelSettings; }
    void setPanelSettings(bool value);
    bool showingOnboarding() const { return m_showingOnboarding; }
    void setShowingOnboarding(bool value);
    // Empties the panel's sheets (the panel is closing).
    void clearPanelSheets();

    // Opens the settings on a tab ("General", ...), the clip editor or the preview: in the
    // panel while it shows, else on the library window. There is one settings sheet at a time:
    // while one shows (in either place) it is asked to show the tab and come to the front.
    void showSettings(const QString &tab = QStringLiteral("General"));
    void edit(const Clip &clip);
    void inspect(const Clip &clip);
    // Opens the editor on a new, unsaved text clip, in the collection when one is given.
    void note(const std::optional<ClipCollection> &collection = std::nullopt);
    // The editor's commit: an existing clip gets the editor's fields applied onto its current
    // stored record (by id); a new one is inserted into a running Multi-Clip session's slot.
    // Settles once the library folder holds the change (or it failed); only then does it close
    // the editor in both places. While the library needs recovery nothing is saved and the
    // outcome is refused with kRecoverFirst; a failed write keeps the editor open with the
    // store's error in the outcome (saving the same clip again writes it again).
    QCoro::Task<EditOutcome> save(Clip edited);
    static inline const QString kRecoverFirst = QStringLiteral("Recover your library in Settings first.");

signals:
    void settingsChanged();
    void settingsTabChanged();
    // The settings sheet that shows is asked to select `settingsTab` and come to the front.
    void settingsRaiseRequested();
    void editorChanged();
    void previewChanged();
    void panelEditorChanged();
    void panelPreviewChanged();
    void panelSettingsChanged();
    void showingOnboardingChanged();
    void windowsChanged();

private:
    bool inPanel() const { return panelShowing && panelShowing(); }
    // Opens a sheet this build has: in the panel while it shows, else on the library window,
    // brought up first.
    void open(Window window, const std::function<void()> &inThePanel, const std::function<void()> &onTheWindow);

    ClipStore &m_store;
    unsigned m_windows = 0;
    bool m_settings = false;
    QString m_settingsTab = QStringLiteral("General");
    std::optional<Clip> m_editor;
    std::optional<Clip> m_preview;
    std::optional<Clip> m_panelEditor;
    std::optional<Clip> m_panelPreview;
    bool m_panelSettings = false;
    bool m_showingOnboarding = false;
    // Clips whose last save from the editor was applied but not written: the next save writes
    // the library again even when nothing changed since.
    QSet<QUuid> m_unwritten;
};

} // namespace ondrel
