/*
 * Turns a Qt locale into an ICU identifier by way of its BCP 47 tag, and gives back forC also when
 * ICU cannot convert the tag.
 */
#include "IcuLocale.h"

#include <unicode/uloc.h>

namespace ondrel {

QByteArray icuLocaleId(const QLocale &locale, const char *forC)
{
    if (locale.language() == QLocale::C)
        return QByteArray(forC);
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray tag = locale.bcp47Name().toLatin1();
    const int32_t n = uloc_forLanguageTag(tag.constData(), buffer, sizeof buffer, nullptr, &status);
    // An identifier that exactly fills the buffer is only a warning to ICU, so the length is
    // tested as well.
    if (U_FAILURE(status) || n <= 0 || n >= int32_t(sizeof buffer))
        return QByteArray(forC);
    return QByteArray(buffer, n);
}

} // namespace ondrel
