/*
 * Adds the tools submenu to an image clip's context menu, opens a window for each choice and
 * tracks the windows until they close. The windows get no parent and delete themselves on closing;
 * m_tools holds plain pointers by token, so the closed signal must remove an entry before its
 * pointer goes stale.
 */
#include "ImageToolsService.h"

#include "ImageToolsWindow.h"
#include "store/ClipStore.h"
#include "ui/WindowFront.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

namespace ondrel {

ImageToolsService::ImageToolsService(ImageToolsView::Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
}

ImageToolsService::~ImageToolsService()
{
    // Deletes from a copy with the map already emptied, because a window that reports closed on
    // its way out would otherwise change the map during the walk.
    const QList<ImageToolsWindow *> open = m_tools.values();
    m_tools.clear();
    for (ImageToolsWindow *window : open)
        delete window;
}

void ImageToolsService::addMenu(QMenu &menu, const Clip &clip)
{
    if (clip.kind != ClipKind::image)
        return;
    QMenu *tools = menu.addMenu(QStringLiteral("Image tools"));
    tools->setObjectName(QStringLiteral("image-tools-menu"));
    // The emptiness test must come first, as first() needs an element.
    const bool usable = !clip.assetPaths.isEmpty() && m_deps.store.assetURL(clip.assetPaths.first()).has_value();
    const QPointer<ImageToolsService> self(this);
    for (const ImageAction action : ImageActions::all()) {
        QAction *entry = tools->addAction(ImageActions::title(action) + QStringLiteral("…"));
        entry->setEnabled(usable);
        // The clip as it is now: later edits do not reach the tool.
        QObject::connect(entry, &QAction::triggered, this, [self, clip, action] {
            if (self)
                self->open(clip, action);
        });
    }
}

ImageToolsWindow *ImageToolsService::open(const Clip &clip, ImageAction action)
{
    auto *window = new ImageToolsWindow(m_deps, clip, action);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_tools.insert(window->token(), window);
    connect(window, &ImageToolsWindow::closed, this, [this](const QUuid &token) { m_tools.remove(token); });
    window->show();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The move follows show, since the frame geometry can include the window's decorations
        // only once it is shown.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    ui::bringForward(window, nullptr);
    return window;
}

} // namespace ondrel
