#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

#include <optional>

class QPalette;
class QWidget;

namespace ondrel::ui {

enum class Scheme { light, dark };

// The colours of every window. Canvas, sidebar and surface follow the scheme of the widget
// that draws them (its palette), so a window forced dark inside a light desktop draws dark.
// The accent is the same in both schemes; primary, secondary and border are the label, the
// secondary label and the hairline colours of the scheme, translucent so they sit well on
// any of the backgrounds.
namespace Theme {

// The scheme a palette stands for: dark when its window colour is dark.
Scheme schemeOf(const QPalette &palette);
// The scheme of the widget that draws (its own palette, inherited from its window); light for
// no widget.
Scheme schemeOf(const QWidget *widget);

QColor canvas(Scheme scheme);
QColor sidebar(Scheme scheme);
QColor surface(Scheme scheme);
QColor accent();
QColor primary(Scheme scheme);
QColor secondary(Scheme scheme);
QColor border(Scheme scheme);

inline QColor canvas(const QWidget *w) { return canvas(schemeOf(w)); }
inline QColor sidebar(const QWidget *w) { return sidebar(schemeOf(w)); }
inline QColor surface(const QWidget *w) { return surface(schemeOf(w)); }
inline QColor primary(const QWidget *w) { return primary(schemeOf(w)); }
inline QColor secondary(const QWidget *w) { return secondary(schemeOf(w)); }
inline QColor border(const QWidget *w) { return border(schemeOf(w)); }

// A colour text that cannot be read as a colour is drawn as this.
inline constexpr const char *kFallbackColor = "#2878FF";

// The colour a colour text names ("#RGB", "#RRGGBB", "#RRGGBBAA", the "#" optional), or none
// when it names none.
std::optional<QColor> parseColor(QStringView text);
// The colour to draw for a colour text: the colour it names, else kFallbackColor.
QColor colorFromText(QStringView text);
// The same colour at full opacity, as tints (collection dots, pills) are drawn.
std::optional<QColor> tint(QStringView text);

// `color` with its opacity multiplied by `opacity` (0...1).
QColor withOpacity(QColor color, qreal opacity);

} // namespace Theme

// `font` at a size in pixels and a weight (sizes in the windows are given in pixels).
inline QFont pixelFont(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Sets the colour a label or text field draws its text in; nothing when it has it already.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace ondrel::ui
