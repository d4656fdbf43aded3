#pragma once

#include "util/Date.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace ondrel {

// The one-click reminder times of a clip's "Remind me" menu. A preset turns the moment it is
// chosen into the clip's due date; only that date is kept, never the preset.
class QuickReminder {
public:
    enum class Preset { fifteenMinutes, thirtyMinutes, oneHour, threeHours, tomorrowMorning };

    // The UTC offset, in seconds, of a time zone at an instant (seconds since 1970, UTC).
    using OffsetAt = std::function<int(qint64 unixSeconds)>;

    // The five presets in menu order.
    static QList<Preset> all();
    // "fifteenMinutes", "thirtyMinutes", "oneHour", "threeHours", "tomorrowMorning".
    static QString rawValue(Preset preset);
    // The preset with exactly this raw value (case included), or none.
    static std::optional<Preset> fromRawValue(const QString &text);
    // The menu title: "In 15 minutes", "In 30 minutes", "In 1 hour", "In 3 hours",
    // "Tomorrow at 9 AM".
    static QString title(Preset preset);

    // The due date of a preset chosen at `from`. The four intervals add 900, 1800, 3600 or
    // 10800 seconds of absolute time, whatever the zone and its clock changes. "Tomorrow at
    // 9 AM" is 09:00:00 in `zone` on the day after the day `from` falls on there: when the
    // clocks skip 09:00 that day, the first moment after the skipped hours; when 09:00 comes
    // twice, the first time. None when the zone is invalid or the day is out of range.
    static std::optional<Date> date(Preset preset, Date from, const QTimeZone &zone);
    // The same with the zone given by its offsets (tests use made-up zones).
    static std::optional<Date> date(Preset preset, Date from, const OffsetAt &offsetAt);
};

} // namespace ondrel
