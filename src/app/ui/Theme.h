#pragma once

#include <QColor>
#include <QString>

class QPalette;
class QWidget;

namespace ondrel::ui {

enum class Scheme { light, dark };

// The colours of every window. Canvas, sidebar and surface follow the scheme of the widget
// that draws them (its palette), so a window forced dark inside a light desktop draws dark.
namespace Theme {

Scheme schemeOf(const QPalette &palette);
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

} // namespace Theme

} // namespace ondrel::ui
