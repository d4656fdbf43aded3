/*
 * Converts a colour between hexadecimal text and the red, green, blue and alpha components, and
 * writes it in the hex, rgb, hsl and cmyk notations. fromHex packs the digits into one 32-bit
 * number and splits that into bytes, each divided by 255. The formatters work from the components
 * independently of each other, and their whole numbers go through rounded(). An alpha below 1
 * selects the form with a fourth value, except in cmyk().
 */
#include "ColorValues.h"

#include <charconv>
#include <cmath>

namespace ondrel {

namespace {

// Rounded to the nearest whole number, halves away from zero.
long long rounded(double v)
{
    const double r = std::round(v);
    // NaN is the one value unequal to itself; it becomes 0, since converting it to an integer is
    // undefined.
    if (!(r == r))
        return 0;
    // Infinities and huge values stop here: the limit lies just inside the range of long long, and
    // a cast from beyond that range is undefined.
    if (r >= 9.0e18)
        return 9000000000000000000LL;
    if (r <= -9.0e18)
        return -9000000000000000000LL;
    return static_cast<long long>(r);
}

int byteOf(double component)
{
    return int(std::clamp(rounded(component * 255.0), 0LL, 255LL));
}

QString number(long long v)
{
    return QString::number(v);
}

// Two decimals with a point, as "%.2f" prints them, independent of the locale.
QString twoDecimals(double v)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    // A value with too many digits for the buffer ends here; an alpha between 0 and 1 needs four
    // characters.
    if (result.ec != std::errc())
        return QStringLiteral("0.00");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The value of one ASCII hexadecimal digit, or -1 for any other character, which fromHex takes as
// a reason to refuse the whole text.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

void appendHexByte(QString &out, int value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += QLatin1Char(digits[(value >> 4) & 0xF]);
    out += QLatin1Char(digits[value & 0xF]);
}

} // namespace

std::optional<ColorValues> ColorValues::fromHex(QStringView text)
{
    QStringView digits = text.trimmed();
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    // Every accepted character is one ASCII hexadecimal digit, so counting code units counts
    // characters.
    const qsizetype count = digits.size();
    // Other lengths are refused before any digit is read, so a four-digit form with alpha is not
    // accepted.
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    quint32 v = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits, and in the short form it is entered
        // twice: "1AF" becomes 0x11AAFF. Eight digits fill the 32 bits exactly.
        v = (v << 4) | quint32(d);
        if (count == 3)
            v = (v << 4) | quint32(d);
    }
    ColorValues color;
    // Only the eight-digit form has alpha in its lowest byte, which moves the colours up by eight
    // bits: in "FF000080" red is 255 and alpha is 128/255, about 0.50.
    if (count == 8) {
        color.red = double((v >> 24) & 0xFF) / 255.0;
        color.green = double((v >> 16) & 0xFF) / 255.0;
        color.blue = double((v >> 8) & 0xFF) / 255.0;
        color.alpha = double(v & 0xFF) / 255.0;
    } else {
        color.red = double((v >> 16) & 0xFF) / 255.0;
        color.green = double((v >> 8) & 0xFF) / 255.0;
        color.blue = double(v & 0xFF) / 255.0;
        color.alpha = 1.0;
    }
    return color;
}

QString ColorValues::hex() const
{
    QString out;
    out.reserve(9);
    out += u'#';
    appendHexByte(out, byteOf(red));
    appendHexByte(out, byteOf(green));
    appendHexByte(out, byteOf(blue));
    if (alpha < 1)
        appendHexByte(out, byteOf(alpha));
    return out;
}

QString ColorValues::rgb() const
{
    // The channels are rounded but not clamped here, unlike in hex(), so they rely on components
    // between 0 and 1.
    const QString r = number(rounded(red * 255.0));
    const QString g = number(rounded(green * 255.0));
    const QString b = number(rounded(blue * 255.0));
    if (alpha < 1)
        return QStringLiteral("rgba(") + r + QLatin1String(", ") + g + QLatin1String(", ") + b + QLatin1String(", ") + twoDecimals(alpha) + QLatin1Char(')');
    return QStringLiteral("rgb(") + r + QLatin1String(", ") + g + QLatin1String(", ") + b + QLatin1Char(')');
}

// The hue comes from which component is largest and from the difference of the other two, as a
// sixth of the circle times 60. For #FF8000 the largest is red, d is 1 and l is 0.5; the hue is
// 0.502 * 60, about 30, giving "hsl(30, 100%, 50%)".
QString ColorValues::hsl() const
{
    const double maxC = std::max({red, green, blue});
    const double minC = std::min({red, green, blue});
    const double d = maxC - minC;
    const double l = (maxC + minC) * 0.5;
    double hue = 0;
    double s = 0;
    // Greys have no spread: they keep hue and saturation 0, which also avoids dividing by zero.
    // With a spread, l lies strictly between 0 and 1, so the saturation's divisor is above zero.
    if (d > 0) {
        double h;
        if (maxC == red)
            h = std::fmod((green - blue) / d, 6.0);
        else if (maxC == green)
            h = (blue - red) / d + 2.0;
        else
            h = (red - green) / d + 4.0;
        hue = h * 60.0;
        // fmod keeps the sign of its dividend, so reds with more blue than green come out
        // negative: #FF0080 gives about -30, which becomes 330.
        if (hue < 0)
            hue += 360.0;
        s = d / (1.0 - std::fabs(2.0 * l - 1.0)) * 100.0;
    }
    // A hue of 359.5 or more rounds to 360, which the remainder turns back into 0.
    const QString H = number(rounded(hue) % 360);
    const QString S = number(rounded(s));
    const QString L = number(rounded(l * 100.0));
    if (alpha < 1)
        return QStringLiteral("hsla(") + H + QLatin1String(", ") + S + QLatin1String("%, ") + L + QLatin1String("%, ") + twoDecimals(alpha) + QLatin1Char(')');
    return QStringLiteral("hsl(") + H + QLatin1String(", ") + S + QLatin1String("%, ") + L + QLatin1String("%)");
}

// Black is what the largest component lacks, and the other inks are shares of the rest. For
// #336699 (0.2, 0.4, 0.6) k is 0.4 and c is 0.4 / 0.6, giving "cmyk(67%, 33%, 0%, 40%)".
QString ColorValues::cmyk() const
{
    const double k = 1.0 - std::max({red, green, blue});
    double c = 0, m = 0, y = 0;
    // Pure black leaves nothing to divide by, so the three inks stay 0.
    if (1.0 - k != 0) {
        c = (1.0 - red - k) / (1.0 - k) * 100.0;
        m = (1.0 - green - k) / (1.0 - k) * 100.0;
        y = (1.0 - blue - k) / (1.0 - k) * 100.0;
    }
    return QStringLiteral("cmyk(") + number(rounded(c)) + QLatin1String("%, ") + number(rounded(m)) + QLatin1String("%, ")
           + number(rounded(y)) + QLatin1String("%, ") + number(rounded(k * 100.0)) + QLatin1String("%)");
}

bool ColorValues::prefersDarkText() const
{
    // Undoes the sRGB transfer curve, because the luminance weights apply to linear light.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    // Pure red has luminance 0.2126 and takes dark text; pure blue has 0.0722 and takes light
    // text. Alpha plays no part.
    return luminance > 0.179;
}

} // namespace ondrel
