#pragma once

#include "model/Models.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace ondrel {

// One titled section of the library window.
struct ClipGroup {
    QString title;
    QList<Clip> clips;

    friend bool operator==(const ClipGroup &, const ClipGroup &) = default;
};

// The same section holding the library's shared records.
struct SharedClipGroup {
    QString title;
    ClipList clips;

    friend bool operator==(const SharedClipGroup &, const SharedClipGroup &) = default;
};

// The calendar that decides where days begin: the Gregorian calendar in one time zone.
struct DayCalendar {
    QTimeZone timeZone;

    DayCalendar() : timeZone(QTimeZone::systemTimeZone()) {}
    explicit DayCalendar(QTimeZone zone) : timeZone(std::move(zone)) {}

    // The user's current calendar (the system time zone).
    static DayCalendar current() { return DayCalendar(); }

    // The calendar day on which the moment falls in this time zone.
    QDate day(Date moment) const;
    // The first moment of the calendar day.
    Date startOfDay(QDate day) const;
    Date startOfDay(Date moment) const { return startOfDay(day(moment)); }
};

namespace ClipGrouping {
// The grouping modes, in menu order.
QStringList modes();
// A day in the locale's medium date style without time, such as "Dec 16, 2026" in US English.
QString mediumDate(QDate day, const QLocale &locale = QLocale());
} // namespace ClipGrouping

} // namespace ondrel
