/*
 * Shows one text through one of two inner widgets and swaps them when a new text crosses the
 * length limit. After the first setText exactly one of label and lazy view exists; before it there
 * is neither, so the font is also kept on this widget for whichever is built next.
 */
#include "WritingTextView.h"

#include "ui/LazyTextView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ondrel {

WritingTextView::WritingTextView(const QString &name, QWidget *parent) : QWidget(parent), m_name(name)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WritingTextView::setTextFont(const QFont &font)
{
    setFont(font);
    if (m_label)
        m_label->setFont(font);
    if (m_long)
        m_long->setFont(font);
}

void WritingTextView::setText(const QString &text)
{
    m_text = text;
    // size() counts UTF-16 units: 2,000 stay in the label, 2,001 go to the lazy view. A text on
    // the same side as the last reuses the existing widget.
    const bool longText = text.size() > kLabelLength;
    if (longText && !m_long) {
        delete m_label;
        m_label = nullptr;
        m_long = new ui::LazyTextView(this);
        m_long->setObjectName(m_name);
        m_long->setFont(font());
        m_long->setFixedHeight(kLongHeight);
        m_layout->addWidget(m_long);
    } else if (!longText && !m_label) {
        delete m_long;
        m_long = nullptr;
        m_label = new QLabel(this);
        m_label->setObjectName(m_name);
        m_label->setFont(font());
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_layout->addWidget(m_label);
    }
    if (m_long)
        m_long->setText(text);
    else
        m_label->setText(text);
}

} // namespace ondrel
