#pragma once

#include <QLocale>
#include <QString>

#include <string>


struct UCollator;

namespace ondrel {

// The file-browser order of names in a locale: case-insensitive, accents significant, runs of
// digits compared by their value ("Clip 9" before "Clip 10"). The C locale, which has no
// collation of its own, uses the locale-neutral rules.
class LocalizedCompare {
public:
    explicit LocalizedCompare(const QLocale &locale = QLocale());
    ~LocalizedCompare();
    LocalizedCompare(const LocalizedCompare &) = delete;
    LocalizedCompare &operator=(const LocalizedCompare &) = delete;

    int compare(QStringView a, QStringView b) const;
    bool lessThan(QStringView a, QStringView b) const { return compare(a, b) < 0; }

    // Appends the sort key of s to `keys` (the byte order of keys is this comparison) and
    // returns its length. For sorting many names: one key per name, then byte comparisons.
    size_t appendSortKey(QStringView s, std::string &keys) const;

private:
    UCollator *m_collator = nullptr;
};

} // namespace ondrel
