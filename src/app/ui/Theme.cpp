#include "Theme.h"

#include <QPalette>
#include <QWidget>

namespace ondrel::ui::Theme {

Scheme schemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
}

Scheme schemeOf(const QWidget *widget)
{
    return widget ? schemeOf(widget->palette()) : Scheme::light;
}

QColor canvas(Scheme s) { return s == Scheme::dark ? QColor(0x08, 0x08, 0x08) : QColor(0xF5, 0xF6, 0xF8); }
QColor sidebar(Scheme s) { return s == Scheme::dark ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0xFF, 0xFF); }
QColor surface(Scheme s) { return s == Scheme::dark ? QColor(0x1B, 0x1B, 0x1B) : QColor(0xE9, 0xEC, 0xF1); }
QColor accent() { return QColor(0x00, 0x80, 0xFF); }

QColor primary(Scheme s)
{
    return s == Scheme::dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor secondary(Scheme s)
{
    return s == Scheme::dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor border(Scheme s)
{
    return s == Scheme::dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
}

} // namespace ondrel::ui::Theme
