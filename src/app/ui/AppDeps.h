#pragma once

#include "Workspace.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QMenu;

namespace ondrel {

struct Clip;
class ClipPreviewFactory;
class ClipStore;
class ClipboardService;
class Integrations;
class LinkPreviewService;
class PanelService;
class PasteService;
class PreviewService;
class ReminderService;
class SheetRouter;
class ShortcutService;
class TransferService;

// The application's services a window acts through. The runtime makes them and holds them for
// the whole run; a window keeps this bundle (references only) and includes the headers of the
// services it calls.
struct AppDeps {
    ClipStore &store;
    ClipboardService &clipboard;
    SheetRouter &sheets;
    PanelService &panel;
    PasteService &paste;
    ShortcutService &shortcuts;
    ReminderService &reminders;
    TransferService &transfer;
    // The connections hub (Dropbox, the writing tools, sync and update state lines).
    Integrations &integrations;
    platform::Workspace *workspace = nullptr;
    // The previews the clip cards show (pictures, video frames, drawings); null: placeholders.
    ClipPreviewFactory *cardPreviews = nullptr;
    // Opens the quick panel (false) or the shelf (true), or closes the one showing.
    std::function<void(bool shelf)> togglePanel;
    // Saves the library and leaves the application.
    std::function<void()> quit;
    // The watched screenshot folder: asks the user for it (stored, watched and written when one
    // is chosen), and brings watching in line with the preferences. Unset: nothing happens.
    std::function<QCoro::Task<void>()> chooseScreenshotFolder;
    std::function<void()> configureScreenshots;
    // Whether this session can paste into other applications (X11 with XTest).
    std::function<bool()> directPasteAvailable;
    // The desktop's autostart folder, where launch at login puts its entry.
    QString autostartFolder;
    // Adds the image tools of an image clip to its context menu; unset, there are none.
    std::function<void(QMenu &menu, const Clip &clip)> imageTools;
    // The previews' shared parts and the website previews' (the panel's preview and the preview
    // sheet); null: those blocks fall back to the clip's text.
    PreviewService *previews = nullptr;
    LinkPreviewService *linkPreviews = nullptr;
};

} // namespace ondrel
