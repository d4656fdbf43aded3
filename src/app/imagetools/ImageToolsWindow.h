#pragma once

#include "ImageToolsView.h"

#include <QUuid>
#include <QWidget>

namespace ondrel {

// The window of one image tool: top-level, titled with the tool's title, a close button only
// (no minimise button, fixed at 500 × 510), hosting one form. Closing it by any means stops
// the form's work and reports `closed` with the window's own token.
class ImageToolsWindow : public QWidget {
    Q_OBJECT
public:
    ImageToolsWindow(ImageToolsView::Deps deps, const Clip &clip, ImageAction action, QWidget *parent = nullptr);

    const QUuid &token() const { return m_token; }
    ImageToolsView &form() const { return *m_form; }

signals:
    void closed(const QUuid &token);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QUuid m_token;
    ImageToolsView *m_form;
};

} // namespace ondrel
