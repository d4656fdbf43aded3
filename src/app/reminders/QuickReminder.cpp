#include "QuickReminder.h"

#include <QDateTime>

#include <cmath>

namespace ondrel {

namespace {

constexpr qint64 kDay = 86'400;
constexpr qint64 kNineOClock = 9 * 3'600;
// Wider than any UTC offset, so that the instants this far on either side of a wall-clock time
// lie on either side of it whatever the zone.
constexpr qint64 kWindow = 2 * kDay;
// Starts further than about 3000 years from 1970 give no morning.
constexpr double kLimit = 1e11;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The first instant whose wall-clock time in the zone is `wall` (seconds since 1970 read as a
// UTC time of day); when the clocks skip it, the first instant after the skipped span.
qint64 firstInstantAt(qint64 wall, const QuickReminder::OffsetAt &offsetAt)
{
    std::optional<qint64> first;
    for (const int offset : {offsetAt(wall - kWindow), offsetAt(wall + kWindow)}) {
        const qint64 instant = wall - offset;
        if (offsetAt(instant) == offset && (!first || instant < *first))
            first = instant;
    }
    if (first)
        return *first;
    // Skipped: the wall clock jumps over `wall`. Find the first instant at or past it.
    qint64 low = wall - kWindow;  // its wall clock is before `wall`
    qint64 high = wall + kWindow; // its wall clock is past `wall`
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (middle + offsetAt(middle) >= wall)
            high = middle;
        else
            low = middle;
    }
    return high;
}

} // namespace

QList<QuickReminder::Preset> QuickReminder::all()
{
    return {Preset::fifteenMinutes, Preset::thirtyMinutes, Preset::oneHour, Preset::threeHours,
            Preset::tomorrowMorning};
}

QString QuickReminder::rawValue(Preset preset)
{
    switch (preset) {
    case Preset::fifteenMinutes:
        return QStringLiteral("fifteenMinutes");
    case Preset::thirtyMinutes:
        return QStringLiteral("thirtyMinutes");
    case Preset::oneHour:
        return QStringLiteral("oneHour");
    case Preset::threeHours:
        return QStringLiteral("threeHours");
    case Preset::tomorrowMorning:
        return QStringLiteral("tomorrowMorning");
    }
    return {};
}

std::optional<QuickReminder::Preset> QuickReminder::fromRawValue(const QString &text)
{
    for (const Preset preset : all())
        if (rawValue(preset) == text)
            return preset;
    return std::nullopt;
}

QString QuickReminder::title(Preset preset)
{
    switch (preset) {
    case Preset::fifteenMinutes:
        return QStringLiteral("In 15 minutes");
    case Preset::thirtyMinutes:
        return QStringLiteral("In 30 minutes");
    case Preset::oneHour:
        return QStringLiteral("In 1 hour");
    case Preset::threeHours:
        return QStringLiteral("In 3 hours");
    case Preset::tomorrowMorning:
        return QStringLiteral("Tomorrow at 9 AM");
    }
    return {};
}

std::optional<Date> QuickReminder::date(Preset preset, Date from, const QTimeZone &zone)
{
    if (preset == Preset::tomorrowMorning && !zone.isValid())
        return std::nullopt;
    return date(preset, from, [&zone](qint64 unixSeconds) {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC));
    });
}

std::optional<Date> QuickReminder::date(Preset preset, Date from, const OffsetAt &offsetAt)
{
    switch (preset) {
    case Preset::fifteenMinutes:
        return from.addingSeconds(900);
    case Preset::thirtyMinutes:
        return from.addingSeconds(1'800);
    case Preset::oneHour:
        return from.addingSeconds(3'600);
    case Preset::threeHours:
        return from.addingSeconds(10'800);
    case Preset::tomorrowMorning:
        break;
    }
    const double start = std::floor(from.toUnix());
    if (!std::isfinite(start) || std::abs(start) > kLimit)
        return std::nullopt;
    const qint64 instant = qint64(start);
    const qint64 today = floorDiv(instant + offsetAt(instant), kDay);
    return Date::fromUnix(double(firstInstantAt((today + 1) * kDay + kNineOClock, offsetAt)));
}

} // namespace ondrel
