/*
 * Shows one generated text as a card: a title row with a close button, the text, then the caller's
 * widget if there is one. The constructor builds these rows once, and a later result goes through
 * setResult(), which replaces title and text in place. The close button removes nothing itself; it
 * emits discardRequested() and leaves the rest to whoever is connected.
 */
#include "GeneratedWritingBlock.h"

#include "WritingTextView.h"

#include "ui/Controls.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace ondrel {

GeneratedWritingBlock::GeneratedWritingBlock(const WritingPreviewResult &result, QWidget *actions, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("writing-block"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("writing-block-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ui::pixelFont(font(), 13, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("writing-discard"));
    m_close->setAutoRaise(true);
    m_close->setIcon(ui::Symbols::icon(QStringLiteral("xmark"), this));
    m_close->setAccessibleName(QStringLiteral("Discard generated text"));
    m_close->setToolTip(QStringLiteral("Discard generated text"));
    connect(m_close, &QToolButton::clicked, this, &GeneratedWritingBlock::discardRequested);
    header->addWidget(m_close);
    column->addLayout(header);
    m_text = new WritingTextView(QStringLiteral("writing-generated-text"), this);
    m_text->setTextFont(ui::pixelFont(font(), 14));
    column->addWidget(m_text);
    // The widget may arrive without a parent; from here on it is deleted together with the block.
    if (actions) {
        actions->setParent(this);
        column->addWidget(actions);
    }
    // Comes last because setResult() writes to the title and text widgets made above.
    setResult(result);
}

void GeneratedWritingBlock::setResult(const WritingPreviewResult &result)
{
    m_title->setText(writing::title(result.action));
    m_text->setText(result.text);
}

QString GeneratedWritingBlock::text() const
{
    return m_text->text();
}

void GeneratedWritingBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 1 pixel pen is centred on the path, so the inset keeps the whole line inside the widget:
    // a left edge at x = 0.5 is drawn from 0 to 1.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, ui::Theme::surface(this));
    p.setPen(QPen(ui::Theme::border(this), 1));
    p.drawPath(path);
}

void GeneratedWritingBlock::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // m_close is null until the constructor has made the button, so an earlier palette change is
    // passed over.
    if (event->type() == QEvent::PaletteChange && m_close)
        m_close->setIcon(ui::Symbols::icon(QStringLiteral("xmark"), this));
}

} // namespace ondrel
