#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

namespace ondrel {

// The file-browser order of names in a locale: case-insensitive, with runs of digits compared
// by their value ("Clip 9" before "Clip 10").
class LocalizedCompare {
public:
    explicit LocalizedCompare(const QLocale &locale = QLocale());

    int compare(QStringView a, QStringView b) const;
    bool lessThan(QStringView a, QStringView b) const { return compare(a, b) < 0; }
    // A key whose byte order is this comparison, for sorting many names.
    QCollatorSortKey sortKey(const QString &s) const;

private:
    QCollator m_collator;
};

} // namespace ondrel
