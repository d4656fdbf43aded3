#include "Theme.h"

#include "logic/ColorValues.h"

#include <QPalette>
#include <QWidget>

namespace ondrel::ui::Theme {

namespace {

// The fixed palette entries, as 0xRRGGBB.
constexpr unsigned kCanvas[] = {0xF5F6F8, 0x080808};
constexpr unsigned kSidebar[] = {0xFFFFFF, 0x000000};
constexpr unsigned kSurface[] = {0xE9ECF1, 0x1B1B1B};

QColor rgb(unsigned value) { return QColor::fromRgb(QRgb(0xFF000000u | value)); }

int index(Scheme s) { return s == Scheme::dark ? 1 : 0; }

} // namespace

Scheme schemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
}

Scheme schemeOf(const QWidget *widget)
{
    return widget ? schemeOf(widget->palette()) : Scheme::light;
}

QColor canvas(Scheme s) { return rgb(kCanvas[index(s)]); }
QColor sidebar(Scheme s) { return rgb(kSidebar[index(s)]); }
QColor surface(Scheme s) { return rgb(kSurface[index(s)]); }
QColor accent() { return QColor(0x00, 0x80, 0xFF); }

// Label colours: near-black or near-white text that keeps a trace of the background.
QColor primary(Scheme s)
{
    return s == Scheme::dark ? QColor(255, 255, 255, 222) : QColor(0, 0, 0, 217);
}

// Secondary text keeps a contrast of at least 4.5:1 on every ground of its scheme (the
// surface is the lowest: 4.7:1 in light, 6:1 in dark).
QColor secondary(Scheme s)
{
    return s == Scheme::dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 191);
}

// A hairline: visible on the canvas and the surface without drawing attention.
QColor border(Scheme s)
{
    return s == Scheme::dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 26);
}

std::optional<QColor> parseColor(QStringView text)
{
    const std::optional<ColorValues> values = ColorValues::fromHex(text);
    if (!values)
        return std::nullopt;
    return QColor::fromRgbF(float(values->red), float(values->green), float(values->blue), float(values->alpha));
}

QColor colorFromText(QStringView text)
{
    if (std::optional<QColor> color = parseColor(text))
        return *color;
    return *parseColor(QString::fromLatin1(kFallbackColor));
}

std::optional<QColor> tint(QStringView text)
{
    std::optional<QColor> color = parseColor(text);
    if (color)
        color->setAlphaF(1);
    return color;
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace ondrel::ui::Theme

namespace ondrel::ui {

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace ondrel::ui
