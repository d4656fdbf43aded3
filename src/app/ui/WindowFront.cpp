#include "WindowFront.h"

#include "Workspace.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QWidget>

namespace ondrel::ui {

namespace {

// The window a dialog belongs to, or null for a window of its own.
QWidget *ownerOf(QWidget *window)
{
    QWidget *parent = window->parentWidget();
    return parent ? parent->window() : nullptr;
}

// The visible window-modal dialog that `window` holds: the one made last when there are several.
QWidget *heldModal(QWidget *window)
{
    QWidget *held = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && top->windowModality() == Qt::WindowModal && ownerOf(top) == window)
            held = top;
    }
    return held;
}

} // namespace

void bringForward(QWidget *widget, platform::Workspace *workspace)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    // From the outermost owner down to the window, then what the window holds on top of it.
    QList<QWidget *> chain;
    for (QWidget *at = window; at && !chain.contains(at); at = ownerOf(at))
        chain.prepend(at);
    const qsizetype owners = chain.size() - 1;
    for (QWidget *held = heldModal(window); held && !chain.contains(held); held = heldModal(held))
        chain.append(held);

    QWidget *front = chain.last();
    const bool wasOnDesktop = front->isVisible() && front->windowHandle();
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QWidget *at = chain.at(i);
        if (at->windowState() & Qt::WindowMinimized)
            at->setWindowState(at->windowState() & ~Qt::WindowMinimized);
        at->show();
        at->raise();
        // The owners only come up under it; the window and what it holds take the keys in turn.
        if (i >= owners)
            at->activateWindow();
    }
    // The toolkit's own request waits until an iconic window is mapped again, and a window
    // manager may hold it back as focus stealing: ask as a pager does. A window that was not on
    // the desktop yet is activated by the toolkit once it is mapped.
    if (workspace && wasOnDesktop) {
        platform::RunningApplication own;
        own.window = quint64(front->winId());
        workspace->activate(own);
    }
}

void makeSheet(QDialog *dialog)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowFlags((dialog->windowFlags() | Qt::CustomizeWindowHint)
                           & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

} // namespace ondrel::ui
