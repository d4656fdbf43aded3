/*
 * Paints a menu button entirely by hand: paintEvent leaves out QToolButton's own painting, so no
 * frame or arrow appears. The layers go down in a fixed order, surface, hover or press tint,
 * symbol, focus ring, each over the last.
 */
#include "SymbolMenuButton.h"

#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>

namespace ondrel {

SymbolMenuButton::SymbolMenuButton(const QString &symbol, QSize frame, int symbolSize, bool surface, QWidget *parent)
    : QToolButton(parent), m_symbol(symbol), m_frame(frame), m_symbolSize(symbolSize), m_surface(surface)
{
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(frame);
    // Tab reaches the button, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
}

void SymbolMenuButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    if (m_surface) {
        painter.setBrush(ui::Theme::surface(scheme));
        painter.drawRoundedRect(box, 8, 8);
    }
    if (isDown() || underMouse()) {
        painter.setBrush(ui::Theme::withOpacity(ui::Theme::primary(scheme), isDown() ? 0.14 : 0.06));
        painter.drawRoundedRect(box, 8, 8);
    }
    QColor color = ui::Theme::primary(scheme);
    if (!isEnabled())
        color = ui::Theme::withOpacity(color, 0.35);
    // Centred by whole pixels: a 16 px symbol in a 28 px wide button starts at 6.
    const QRect symbol((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2, m_symbolSize, m_symbolSize);
    painter.drawPixmap(symbol, ui::Symbols::pixmap(m_symbol, m_symbolSize, color, devicePixelRatioF()));
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPen ring(ui::Theme::accent(), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The line runs 1.5 px inside the widget, so the 2 px pen covers 0.5 to 2.5 px and is not
        // clipped.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
}

} // namespace ondrel
