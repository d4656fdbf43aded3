#include "LocalizedCompare.h"

namespace ondrel {

namespace {
// The C locale has no collation of its own (a plain code-unit comparison without numeric
// runs); names are then compared with the locale-neutral rules of English.
QLocale collationLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

LocalizedCompare::LocalizedCompare(const QLocale &locale) : m_collator(collationLocale(locale))
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(true);
    m_collator.setIgnorePunctuation(false);
}

int LocalizedCompare::compare(QStringView a, QStringView b) const
{
    return m_collator.compare(a, b);
}

QCollatorSortKey LocalizedCompare::sortKey(const QString &s) const
{
    return m_collator.sortKey(s);
}

} // namespace ondrel
