/*
 * Draws single symbols centred in widgets of fixed size: a passive view and a clickable button.
 * The setters store the look and ask for a repaint only when it changed, and both paint events
 * hand the stored look to drawSymbol().
 */
#include "SymbolButton.h"

#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>

namespace ondrel {

namespace {

// Opens its own painter on the widget, so it must run inside a paint event and after any other
// painter on that widget has ended.
void drawSymbol(QWidget *widget, const QString &symbol, int size, const QColor &color)
{
    if (symbol.isEmpty())
        return;
    const QPixmap pixmap = ui::Symbols::pixmap(symbol, size, color, widget->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QPainter painter(widget);
    const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF((widget->width() - logical.width()) / 2, (widget->height() - logical.height()) / 2),
                       pixmap);
}

} // namespace

SymbolView::SymbolView(QSize frame, int symbolSize, QWidget *parent)
    : QWidget(parent), m_frame(frame), m_symbolSize(symbolSize)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &symbol, const QColor &color)
{
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = symbol;
    m_color = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    drawSymbol(this, m_symbol, m_symbolSize, m_color);
}

SymbolButton::SymbolButton(QSize frame, int symbolSize, QWidget *parent)
    : QAbstractButton(parent), m_frame(frame), m_symbolSize(symbolSize)
{
    setFixedSize(frame);
    // A click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::setLook(const QString &symbol, const QColor &color, const QString &title)
{
    if (symbol != m_symbol || color != m_color) {
        m_symbol = symbol;
        m_color = color;
        update();
    }
    // Compared apart from the look, so a new title alone asks for no repaint here.
    if (toolTip() != title) {
        setToolTip(title);
        setAccessibleName(title);
    }
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    // The block ends this painter before drawSymbol() opens the next, as a widget takes only one
    // at a time. A press wins over hovering: 0.14 instead of 0.08.
    if (m_hovered || isDown()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::Theme::withOpacity(ui::Theme::primary(this), isDown() ? 0.14 : 0.08));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    drawSymbol(this, m_symbol, m_symbolSize, m_color);
}

void SymbolButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ondrel
