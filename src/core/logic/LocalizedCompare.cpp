/*
 * Orders names with an ICU collator that the object owns from construction to destruction. The
 * same collator serves direct comparison and sort keys, so both follow one set of rules. When
 * neither the locale's collation nor the root one opens, the collator stays null and both methods
 * fall back to case-folded text.
 */
#include "LocalizedCompare.h"

#include "IcuLocale.h"

#include <unicode/ucol.h>

namespace ondrel {

LocalizedCompare::LocalizedCompare(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray id = icuLocaleId(locale, "");
    m_collator = ucol_open(id.constData(), &status);
    if (U_FAILURE(status)) {
        if (m_collator)
            ucol_close(m_collator);
        status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status); // the root collation
    }
    if (U_FAILURE(status) || !m_collator) {
        // Null is the state that the other methods and the destructor test for.
        m_collator = nullptr;
        return;
    }
    // Secondary strength: base letters and accents count, letter case does not.
    ucol_setStrength(m_collator, UCOL_SECONDARY);
    ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Spaces and punctuation count as characters of their own; if they were ignored at this
    // strength, "a b" and "ab" would compare equal.
    ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

LocalizedCompare::~LocalizedCompare()
{
    if (m_collator)
        ucol_close(m_collator);
}

int LocalizedCompare::compare(QStringView a, QStringView b) const
{
    if (!m_collator)
        return a.compare(b, Qt::CaseInsensitive);
    return int(ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                            reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size())));
}

size_t LocalizedCompare::appendSortKey(QStringView s, std::string &keys) const
{
    const size_t start = keys.size();
    if (!m_collator) {
        // Case-folded code units, high byte first.
        const QString folded = s.toString().toCaseFolded();
        for (QChar c : folded) {
            keys.push_back(char(c.unicode() >> 8));
            keys.push_back(char(c.unicode() & 0xFF));
        }
        return keys.size() - start;
    }
    const auto *text = reinterpret_cast<const UChar *>(s.utf16());
    const auto length = int32_t(s.size());
    // A first guess that grows with the text: 10 code units get 56 bytes.
    size_t room = size_t(s.size()) * 4 + 16;
    for (;;) {
        keys.resize(start + room);
        // ICU returns the size the key needs even when the room is too small, so a second round
        // with that size suffices.
        const int32_t needed = ucol_getSortKey(m_collator, text, length,
                                               reinterpret_cast<uint8_t *>(keys.data() + start), int32_t(room));
        if (needed > 0 && size_t(needed) <= room) {
            // Keys follow one another in the buffer without a separator, so the caller needs the
            // returned length to find where each ends.
            keys.resize(start + size_t(needed) - 1); // without the terminating zero byte
            return size_t(needed) - 1;
        }
        if (needed <= 0) {
            // On failure the buffer goes back to its earlier length and the key counts as empty.
            keys.resize(start);
            return 0;
        }
        room = size_t(needed);
    }
}

} // namespace ondrel
