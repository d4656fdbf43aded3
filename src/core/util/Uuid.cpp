/*
 * Converts UUIDs to and from text; both parseUuid overloads share one template that checks all 36
 * positions before Qt parses them.
 */
#include "Uuid.h"

namespace ondrel {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

namespace {
template <typename Ch>
std::optional<QUuid> parseChars(const Ch *s, qsizetype n)
{
    if (n != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = char16_t(s[i]);
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    // Narrowing to char loses nothing here, since the loop above let only ASCII hex digits and
    // dashes through.
    char buf[36];
    for (int i = 0; i < 36; ++i)
        buf[i] = char(s[i]);
    // All zeros is well-formed, so it gives a null QUuid inside a filled optional, not nullopt.
    const QUuid id = QUuid::fromString(QLatin1StringView(buf, 36));
    return id;
}
} // namespace

std::optional<QUuid> parseUuid(QStringView text)
{
    return parseChars(text.utf16(), text.size());
}

std::optional<QUuid> parseUuid(std::string_view utf8)
{
    // Read as unsigned, a byte such as 0xC3 widens to 0x00C3 and fails the hex test.
    return parseChars(reinterpret_cast<const unsigned char *>(utf8.data()), qsizetype(utf8.size()));
}

QUuid newUuid() { return QUuid::createUuid(); }

} // namespace ondrel
