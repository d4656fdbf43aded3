#pragma once

#include <QByteArray>
#include <QLocale>

namespace ondrel {

// The ICU locale identifier of a Qt locale ("de_DE", "sr_Latn_RS"); `forC` stands for the C
// locale, which ICU has no name for.
QByteArray icuLocaleId(const QLocale &locale, const char *forC);

} // namespace ondrel
