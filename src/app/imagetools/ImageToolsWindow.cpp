/*
 * Ties a form to a fixed-size top-level window: the form asks for the close, the close stops the
 * form's work, and only then does the token go out. Keys reaching the window are offered to the
 * form first.
 */
#include "ImageToolsWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace ondrel {

ImageToolsWindow::ImageToolsWindow(ImageToolsView::Deps deps, const Clip &clip, ImageAction action, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_token(QUuid::createUuid()),
      m_form(new ImageToolsView(std::move(deps), clip, action, this))
{
    setObjectName(QStringLiteral("image-tools-window"));
    setWindowTitle(ImageActions::title(action));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    setFixedSize(500, 510);
    // Queued, so the window closes from the event loop, after the form's emitting method has
    // returned.
    connect(m_form, &ImageToolsView::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
}

void ImageToolsWindow::keyPressEvent(QKeyEvent *event)
{
    // No control has the focus: the keys are the form's.
    if (!m_form->handleKey(event))
        QWidget::keyPressEvent(event);
}

void ImageToolsWindow::closeEvent(QCloseEvent *event)
{
    m_form->stop();
    event->accept();
    emit closed(m_token);
}

} // namespace ondrel
