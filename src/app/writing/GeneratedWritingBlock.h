#pragma once

#include "WritingPreviewController.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace ondrel {

class WritingTextView;

// One generated text with the title of the action that made it, a close button ("Discard
// generated text") and the caller's controls under it, on a rounded surface with a border.
class GeneratedWritingBlock final : public QFrame {
    Q_OBJECT
public:
    // `actions` (may be null) becomes the block's child.
    GeneratedWritingBlock(const WritingPreviewResult &result, QWidget *actions, QWidget *parent = nullptr);
    void setResult(const WritingPreviewResult &result);
    QString text() const;

signals:
    void discardRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_title = nullptr;
    WritingTextView *m_text = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace ondrel
