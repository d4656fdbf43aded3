#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace ondrel::ui {

// The symbols the windows draw, by name ("doc.text", "magnifyingglass", "tray", ...): our own
// line drawings, drawn in one colour. A name we do not draw comes from the desktop's icon
// theme (a freedesktop name for it, or the name itself).
namespace Symbols {

// Whether we draw this symbol ourselves.
bool has(const QString &name);
// Every symbol we draw.
QStringList names();

// The symbol in the primary label colour of the scheme that draws it: the palette of the
// widget it is painted on, else the application's palette. Disabled it is drawn faded, selected
// (highlighted menu rows) in white.
QIcon icon(const QString &name);
// The symbol in one colour (a collection's colour, the accent, white on the accent).
QIcon icon(const QString &name, const QColor &color);
// The symbol in the primary colour of this widget's scheme.
QIcon icon(const QString &name, const QWidget *widget);

// The stroke of a drawing: thin for large decorative symbols, medium for small buttons.
enum class Weight { ultraLight, light, regular, medium };

// The symbol drawn at `size` device-independent pixels in `color`, for a display with this
// device pixel ratio; a null pixmap for a name neither we nor the icon theme know.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0,
               Weight weight = Weight::regular);

// The icon theme name used for a symbol we do not draw.
QString themeName(const QString &name);

} // namespace Symbols

} // namespace ondrel::ui
