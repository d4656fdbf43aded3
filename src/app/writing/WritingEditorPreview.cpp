/*
 * Mirrors the writing controller's state in the editor and turns button presses into controller
 * calls. Every controller signal leads to follow(), which reads the whole state again, so no
 * widget keeps a state of its own that could drift. A press goes the other way: it fetches the
 * draft through m_source, the controller compares it and changes the draft through m_edit, and the
 * signals sent on the way bring the widgets up to date.
 */
#include "WritingEditorPreview.h"

#include "GeneratedWritingBlock.h"
#include "ui/Controls.h"
#include "ui/PaletteChange.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

WritingEditorPreview::WritingEditorPreview(WritingPreviewController &controller,
                                           WritingPreviewController::SourceLookup source,
                                           WritingPreviewController::Edit edit, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_source(std::move(source)), m_edit(std::move(edit))
{
    setObjectName(QStringLiteral("writing-editor-preview"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_draft = new QLabel(QStringLiteral("Draft"), this);
    m_draft->setObjectName(QStringLiteral("writing-draft-caption"));
    m_draft->setFont(ui::pixelFont(font(), 11, QFont::Medium));
    m_column->addWidget(m_draft);
    m_revert = new QPushButton(QStringLiteral("Revert writing changes"), this);
    m_revert->setObjectName(QStringLiteral("writing-revert"));
    m_revert->setFont(ui::pixelFont(font(), 11));
    m_revert->setAutoDefault(false);
    connect(m_revert, &QPushButton::clicked, this, &WritingEditorPreview::revertDraft);
    m_column->addWidget(m_revert, 0, Qt::AlignLeading);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("writing-status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(ui::pixelFont(font(), 11));
    m_column->addWidget(m_status);
    // One slot serves all four signals, so follow() may run several times within one operation,
    // also between its steps; it must cope with any combination of result, message, busy and
    // revert state.
    for (auto signal : {&WritingPreviewController::resultChanged, &WritingPreviewController::busyChanged,
                        &WritingPreviewController::messageChanged, &WritingPreviewController::canRevertChanged})
        connect(&m_controller, signal, this, &WritingEditorPreview::follow);
    applyColors();
    follow();
}

void WritingEditorPreview::applyResult()
{
    m_controller.apply(m_source(), m_edit);
}

void WritingEditorPreview::revertDraft()
{
    m_controller.revert(m_source(), m_edit);
}

// Creates the block with the first result, refills it for a later one and drops it when there is
// none. It only reads the controller, so running it again with the same state does no harm.
void WritingEditorPreview::follow()
{
    const std::optional<WritingPreviewResult> &result = m_controller.result();
    if (result && !m_block) {
        m_apply = new QPushButton(QStringLiteral("Apply to draft"));
        m_apply->setObjectName(QStringLiteral("writing-apply"));
        m_apply->setAutoDefault(false);
        ui::makeProminent(m_apply);
        connect(m_apply, &QPushButton::clicked, this, &WritingEditorPreview::applyResult);
        // Made without a parent because the block adopts it; the apply button inside therefore
        // lives and dies with the block.
        auto *actions = new QWidget;
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_apply);
        row->addStretch(1);
        m_block = new GeneratedWritingBlock(*result, actions, this);
        connect(m_block, &GeneratedWritingBlock::discardRequested, &m_controller, &WritingPreviewController::discard);
        m_column->insertWidget(0, m_block);
        m_block->show();
    } else if (result) {
        m_block->setResult(*result);
    } else if (m_block) {
        // Not deleted at once: the press that dropped it may still be on the stack.
        m_block->hide();
        m_block->deleteLater();
        m_block = nullptr;
        // The button goes with the block's deferred deletion, so the plain pointer is cleared now
        // and the test below skips it.
        m_apply = nullptr;
    }
    if (m_apply)
        m_apply->setEnabled(!m_controller.busy());
    m_draft->setVisible(result.has_value());
    m_revert->setVisible(m_controller.canRevert());
    m_revert->setEnabled(!m_controller.busy());
    m_status->setText(m_controller.message());
    m_status->setVisible(!m_controller.message().isEmpty());
    // With no result, no possible revert and no message the whole widget hides and takes no room
    // in the editor, as after a discard when nothing was applied.
    setVisible(result.has_value() || m_controller.canRevert() || !m_controller.message().isEmpty());
}

void WritingEditorPreview::applyColors()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    ui::setTextColor(m_draft, ui::Theme::secondary(scheme));
    ui::setTextColor(m_status, ui::Theme::secondary(scheme));
}

void WritingEditorPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_status is the last label the constructor makes; once it is set, m_draft exists too and
    // applyColors() can use both.
    if (m_status)
        ui::followPaletteChange(event, [this] { applyColors(); });
}

} // namespace ondrel
