#pragma once

#include "ImageToolsView.h"

#include <QHash>
#include <QObject>
#include <QUuid>

class QMenu;

namespace ondrel {

class ImageToolsWindow;

// The image tools: the "Image tools" submenu of an image clip's context menu, and the tool
// windows it opens. Every choice opens one more window (several for the same clip and tool may
// be open); a window is held here from the choice until it closes.
class ImageToolsService : public QObject {
    Q_OBJECT
public:
    explicit ImageToolsService(ImageToolsView::Deps deps, QObject *parent = nullptr);
    ~ImageToolsService() override;

    // Adds "Image tools" with "Resize image…", "Convert image…" and "Remove background…" for an
    // image clip (nothing for another kind). The entries are disabled when the clip's first
    // attachment does not resolve inside the library's attachment folder.
    void addMenu(QMenu &menu, const Clip &clip);

    // Opens a new tool window for a copy of the clip, centred and activated.
    ImageToolsWindow *open(const Clip &clip, ImageAction action);
    // The open windows.
    QList<ImageToolsWindow *> windows() const { return m_tools.values(); }

private:
    ImageToolsView::Deps m_deps;
    QHash<QUuid, ImageToolsWindow *> m_tools;
};

} // namespace ondrel
