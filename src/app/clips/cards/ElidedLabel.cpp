/*
 * Cuts a text to the label's width and paints it from a layout prepared beforehand. m_text holds
 * the whole text, while the QLabel text and m_static both hold the shown part. New text, a resize
 * and a font change all lead to elide(), which keeps those two equal.
 */
#include "ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace ondrel {

namespace {

// Only this much of a text is measured: no line is ever wider.
constexpr qsizetype kMaxShown = 400;

// Each break becomes one blank, so a CR LF pair shows as two.
QString oneLine(const QString &text)
{
    QString line = text.left(kMaxShown);
    if (line.size() < text.size() && line.back().isHighSurrogate())
        line.chop(1);
    for (QChar &c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    m_static.setTextFormat(Qt::PlainText);
    m_static.setPerformanceHint(QStaticText::AggressiveCaching);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    if (QLabel::text().isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    painter.drawStaticText(QPointF(0, (height() - metrics.height()) / 2.0), m_static);
}

void ElidedLabel::setFullText(const QString &text)
{
    // The null check lets a label that has shown nothing yet go on to elide(), even for an empty
    // text.
    if (text == m_text && !QLabel::text().isNull())
        return;
    m_text = text;
    m_naturalWidth = -1;
    setAccessibleName(text);
    elide();
}

int ElidedLabel::naturalWidth() const
{
    // -1 means not measured; a new text or font sets it back.
    if (m_naturalWidth < 0)
        const_cast<ElidedLabel *>(this)->m_naturalWidth = fontMetrics().horizontalAdvance(oneLine(m_text)) + 1;
    return m_naturalWidth;
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_naturalWidth = -1;
        // elide() prepares the layout only when the shown text changes, so the new font has to be
        // applied here.
        m_static.prepare(QTransform(), font());
        elide();
    }
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(oneLine(m_text), Qt::ElideRight, qMax(0, width()));
    if (shown != QLabel::text() || QLabel::text().isNull()) {
        setText(shown.isNull() ? QStringLiteral("") : shown);
        m_static.setText(QLabel::text());
        m_static.prepare(QTransform(), font());
    }
}

} // namespace ondrel
