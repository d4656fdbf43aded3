#pragma once

#include <QString>

#include <optional>

namespace ondrel {

// A colour parsed from hexadecimal text, with the notations the windows show. Components are
// whole multiples of 1/255 between 0 and 1.
struct ColorValues {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // "#RGB", "#RRGGBB" or "#RRGGBBAA" (the "#" optional, either letter case, white space
    // around ignored); no value for any other text.
    static std::optional<ColorValues> fromHex(QStringView text);

    // "#RRGGBB", or "#RRGGBBAA" when not opaque; upper-case digits.
    QString hex() const;
    // "rgb(R, G, B)" or "rgba(R, G, B, A)".
    QString rgb() const;
    // "hsl(H, S%, L%)" or "hsla(H, S%, L%, A)".
    QString hsl() const;
    // "cmyk(C%, M%, Y%, K%)"; alpha is not shown.
    QString cmyk() const;
    // Whether dark text reads better than light text on this colour (relative luminance).
    bool prefersDarkText() const;

    friend bool operator==(const ColorValues &, const ColorValues &) = default;
};

} // namespace ondrel
