#include "LibraryWindow.h"

#include "runtime/AppRuntime.h"

#include <QPointer>

namespace ondrel {

LibraryWindow::LibraryWindow(AppRuntime &runtime, QWidget *parent) : QMainWindow(parent), m_runtime(runtime)
{
    setWindowTitle(QStringLiteral("Ondrel"));
    setObjectName(QStringLiteral("library"));
    resize(1160, 800);
    setMinimumSize(880, 620);
}

void LibraryWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    QPointer<LibraryWindow> self(this);
    m_runtime.openLibraryWindow = [self] {
        if (!self)
            return;
        self->show();
        self->raise();
        self->activateWindow();
    };
}

} // namespace ondrel
