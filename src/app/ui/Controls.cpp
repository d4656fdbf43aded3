/*
 * Paints the shared controls with QPainter, reading colours from Theme, symbols from Symbols and
 * fonts from pixelFont() during each paint, so a repaint is enough to show new state. Setters and
 * hover events store their value and call update(); where the preferred size may change too,
 * updateGeometry() tells the layout. In Brand and FilterPill, sizeHint() and paintEvent() share
 * the same constants and font helper and must change together, or the text no longer fits.
 * makeProminent() works differently: it writes the accent into a style sheet once, when called.
 */
#include "Controls.h"

#include "Symbols.h"
#include "logic/ColorValues.h"

#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionFocusRect>

namespace ondrel::ui {

namespace {

// The keyboard focus ring of our painted controls.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius)
{
    QPen pen(Theme::withOpacity(Theme::accent(), 0.85), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on its path, so moving the path in by 1 keeps the whole stroke
    // inside `rect`.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

constexpr int kMarkSize = 30;
constexpr int kBrandSpacing = 11;

QFont brandFont(const QFont &base)
{
    QFont font = pixelFont(base, 22, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    return font;
}

} // namespace

// --- Brand ---

Brand::Brand(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(kName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Brand::sizeHint() const
{
    const QFontMetrics metrics(brandFont(font()));
    // A name 70 px wide gives 30 + 11 + 70 + 2 = 113. The height is that of the mark or the text
    // line, whichever is larger.
    return {kMarkSize + kBrandSpacing + metrics.horizontalAdvance(kName) + 2, qMax(kMarkSize, metrics.height())};
}

void Brand::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int markTop = (height() - kMarkSize) / 2;
    // The pixmap is requested at the screen's pixel ratio but drawn into a rectangle in logical
    // pixels, so the mark keeps its size and stays sharp on a scaled display.
    painter.drawPixmap(QRect(0, markTop, kMarkSize, kMarkSize),
                       Symbols::pixmap(QStringLiteral("o.square"), kMarkSize, Theme::accent(), devicePixelRatioF(),
                                       Symbols::Weight::medium));
    painter.setFont(brandFont(font()));
    painter.setPen(Theme::primary(this));
    const QRect text(kMarkSize + kBrandSpacing, 0, width() - kMarkSize - kBrandSpacing, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, kName);
}

void Brand::changeEvent(QEvent *event)
{
    // The size hint is measured with a font derived from the widget's own, so the layout has to
    // ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// --- ToolButton ---

ToolButton::ToolButton(const QString &icon, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(title);
    setAccessibleName(title);
    setObjectName(identifier(title));
    // Focus comes by Tab and not by clicking, so a mouse click does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QString ToolButton::identifier(const QString &title)
{
    return title.toLower().replace(u' ', u'-');
}

void ToolButton::setSymbol(const QString &icon)
{
    m_icon = icon;
    update();
}

QSize ToolButton::sizeHint() const { return {32, 32}; }

void ToolButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Scheme scheme = Theme::schemeOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface(scheme));
    painter.drawRoundedRect(box, 8, 8);
    // Pressing takes precedence over hovering: 0.14 replaces 0.06, the two are not added. The
    // painter still has no pen here, so only the fill is drawn.
    if (isDown() || m_hovered) {
        // A light wash of the label colour over the surface shows hover and press.
        painter.setBrush(Theme::withOpacity(Theme::primary(scheme), isDown() ? 0.14 : 0.06));
        painter.drawRoundedRect(box, 8, 8);
    }
    QColor color = Theme::primary(scheme);
    if (!isEnabled())
        color = Theme::withOpacity(color, 0.35);
    constexpr int kSymbol = 15;
    // Integer division puts the symbol at (32 - 15) / 2 = 8, leaving 8 px before it and 9 px after
    // it.
    const QRect symbol((width() - kSymbol) / 2, (height() - kSymbol) / 2, kSymbol, kSymbol);
    painter.drawPixmap(symbol, Symbols::pixmap(m_icon, kSymbol, color, devicePixelRatioF(), Symbols::Weight::medium));
    if (hasFocus())
        paintFocusRing(painter, box, 8);
}

// --- FilterPill ---

FilterPill::FilterPill(const QString &label, std::optional<QString> color, QWidget *parent)
    : QAbstractButton(parent), m_color(std::move(color))
{
    setText(label);
    setAccessibleName(label);
    // Checkable only so that assistive technology reads the selection; clicks do not toggle.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void FilterPill::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    // Painting reads m_selected, while the checked state mirrors it for assistive technology. Both
    // are set here because nextCheckState() does nothing and a click changes neither.
    m_selected = selected;
    setChecked(selected);
    update();
}

void FilterPill::setColor(std::optional<QString> color)
{
    m_color = std::move(color);
    // The dot takes part in the width: gaining or losing a readable colour changes the hint by 6 +
    // 6 = 12 px.
    updateGeometry();
    update();
}

namespace {

constexpr int kPillHorizontal = 15;
constexpr int kPillVertical = 8;
constexpr int kPillDot = 6;
constexpr int kPillSpacing = 6;

QFont pillFont(const QFont &base) { return pixelFont(base, 12, QFont::Medium); }

} // namespace

// A colour text that Theme::tint() cannot read counts as no colour. Selected without a tint, the
// pill is accent with white text, no outline and no dot; selected with one, the tint itself
// becomes the background. Unselected, the tint appears only in the dot.
FilterPill::Look FilterPill::look(bool selected, const std::optional<QString> &color, Scheme scheme)
{
    const std::optional<QColor> tint = color ? Theme::tint(*color) : std::nullopt;
    Look look;
    if (selected) {
        look.background = tint.value_or(Theme::accent());
        // `tint` is tested first because it is set only when `color` holds a value, which makes
        // the dereference valid.
        const bool darkText = tint && ColorValues::fromHex(*color)->prefersDarkText();
        look.text = darkText ? QColor(Qt::black) : QColor(Qt::white);
        look.outline = tint ? Theme::withOpacity(Theme::primary(scheme), 0.18) : QColor(Qt::transparent);
        // The background already has the tint, so a dot in that colour would vanish; it takes the
        // text colour instead.
        if (tint)
            look.dot = look.text;
        look.dotRing = Qt::transparent;
    } else {
        look.background = Theme::surface(scheme);
        look.text = Theme::primary(scheme);
        look.outline = Theme::border(scheme);
        look.dot = tint;
        look.dotRing = Theme::withOpacity(Theme::primary(scheme), 0.22);
    }
    return look;
}

QSize FilterPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont(font()));
    const bool dot = m_color && Theme::tint(*m_color);
    // A 40 px label needs 30 + 40 = 70, or 82 with a dot. The dot condition has to match the one
    // in look(), which decides whether paintEvent() draws it.
    const int width = kPillHorizontal * 2 + metrics.horizontalAdvance(text()) + (dot ? kPillDot + kPillSpacing : 0);
    return {width, metrics.height() + kPillVertical * 2};
}

void FilterPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look colours = look(m_selected, m_color, Theme::schemeOf(this));
    // The outline is 1 px wide and centred on the path, so half a pixel of inset makes it cover
    // the outermost pixel row exactly instead of being cut at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(colours.outline.alpha() ? QPen(colours.outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(colours.background);
    painter.drawRoundedRect(capsule, radius, radius);
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        // A selected pill is filled with a strong colour and is darkened with black; an unselected
        // one gets a wash of the label colour, which suits either scheme.
        painter.setBrush(Theme::withOpacity(m_selected ? QColor(Qt::black) : Theme::primary(this), 0.08));
        painter.drawRoundedRect(capsule, radius, radius);
    }

    // `x` moves past the dot only when one is drawn, so a label without a dot starts right after
    // the 15 px padding.
    qreal x = kPillHorizontal;
    if (colours.dot) {
        const QRectF dot(x, (height() - kPillDot) / 2.0, kPillDot, kPillDot);
        painter.setBrush(*colours.dot);
        painter.setPen(colours.dotRing.alpha() ? QPen(colours.dotRing, 0.5) : QPen(Qt::NoPen));
        painter.drawEllipse(dot);
        x += kPillDot + kPillSpacing;
    }
    painter.setFont(pillFont(font()));
    painter.setPen(isEnabled() ? colours.text : Theme::withOpacity(colours.text, 0.4));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (hasFocus())
        paintFocusRing(painter, capsule, radius);
}

// --- Prominent push button ---

void makeProminent(QPushButton *button, bool large)
{
    const QColor accent = Theme::accent();
    button->setCursor(Qt::PointingHandCursor);
    // Each arg() call fills the lowest marker left, so the order of the calls must follow %1 to
    // %8; the last call fills three at once. The disabled colour is written as HexArgb because the
    // plain name() would drop its alpha. The accent is fixed in the text, so a different accent
    // needs another call, which replaces the whole sheet.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                         " padding: %3px %4px; font-size: %5px; font-weight: 600; }"
                                         "QPushButton:hover { background: %6; }"
                                         "QPushButton:pressed { background: %7; }"
                                         "QPushButton:focus { outline: none; }"
                                         "QPushButton:disabled { background: %8; }")
                              .arg(accent.name())
                              .arg(large ? 10 : 8)
                              .arg(large ? 11 : 7)
                              .arg(large ? 24 : 16)
                              .arg(large ? 14 : 13)
                              .arg(accent.lighter(112).name(), accent.darker(115).name(),
                                   Theme::withOpacity(accent, 0.4).name(QColor::HexArgb)));
}

void CanvasPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Only the rounded path is filled, so whatever lies behind the panel stays visible at its
    // corners.
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, Theme::canvas(this));
}

} // namespace ondrel::ui
