#pragma once

#include "WritingPreviewController.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ondrel {

class GeneratedWritingBlock;

// The clip editor's writing block, between its title and its text: the generated text with
// "Apply to draft" and the caption "Draft" while a result is held, "Revert writing changes"
// while a revert is possible, and the controller's message line. It only shows the
// controller's state and calls its operations; the editor owns the controller and starts the
// requests. Each press compares with the draft as it is at that moment (`source`).
class WritingEditorPreview final : public QWidget {
    Q_OBJECT
public:
    WritingEditorPreview(WritingPreviewController &controller, WritingPreviewController::SourceLookup source,
                         WritingPreviewController::Edit edit, QWidget *parent = nullptr);

    // "Apply to draft", "Revert writing changes".
    void applyResult();
    void revertDraft();

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void applyColors();

    WritingPreviewController &m_controller;
    WritingPreviewController::SourceLookup m_source;
    WritingPreviewController::Edit m_edit;
    QVBoxLayout *m_column = nullptr;
    QPointer<GeneratedWritingBlock> m_block;
    QPushButton *m_apply = nullptr;
    QLabel *m_draft = nullptr;
    QPushButton *m_revert = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace ondrel
