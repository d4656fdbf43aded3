/*
 * Builds an RTF document by appending a fixed header, then each UTF-16 unit of the text escaped in
 * one pass, then the closing brace. The result is pure ASCII.
 */
#include "RtfWriter.h"

#include <charconv>

namespace ondrel {

namespace {

void appendUnicodeEscape(QByteArray &out, char16_t unit)
{
    // RTF takes \uN as a signed 16-bit number.
    const int value = int(qint16(unit));
    // The longest value, -32768, takes six characters. to_chars adds no terminator, hence the
    // explicit length.
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out += "\\u";
    out.append(buffer, result.ptr - buffer);
    out += '?';
}

} // namespace

QByteArray RtfWriter::document(QStringView text)
{
    static constexpr char header[] = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0"
                                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}}\n"
                                     "\\pard\\f0\\fs24 ";
    QByteArray out;
    out.reserve(qsizetype(sizeof header) + text.size() + text.size() / 8 + 4);
    out += header;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
            out += "\\\\";
            break;
        case u'{':
            out += "\\{";
            break;
        case u'}':
            out += "\\}";
            break;
        case u'\t':
            // The trailing space ends the control word; without it, following letters would join
            // its name.
            out += "\\tab ";
            break;
        case u'\r':
            // Skips the LF of a pair, which would otherwise add an empty paragraph.
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            out += "\\par\n";
            break;
        case u'\n':
            out += "\\par\n";
            break;
        default:
            if (c >= 0x20 && c < 0x7f)
                out += char(c);
            else
                appendUnicodeEscape(out, c);
        }
    }
    out += '}';
    return out;
}

} // namespace ondrel
