#pragma once

#include <QtGlobal>

namespace ondrel {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, kept as a double end to end
// so stored dates survive a read and write unchanged.
struct Date {
    static constexpr double kUnixOffset = 978307200.0; // seconds from 1970 to 2001

    double seconds = 0.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince2001) : seconds(secondsSince2001) {}

    static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - kUnixOffset); }
    constexpr double toUnix() const { return seconds + kUnixOffset; }
    static Date fromMSecsSinceEpoch(qint64 ms) { return fromUnix(double(ms) / 1000.0); }
    qint64 toMSecsSinceEpoch() const;

    constexpr Date addingSeconds(double s) const { return Date(seconds + s); }
    constexpr double secondsSince(Date other) const { return seconds - other.seconds; }

    friend constexpr bool operator==(Date a, Date b) { return a.seconds == b.seconds; }
    friend constexpr auto operator<=>(Date a, Date b) { return a.seconds <=> b.seconds; }
};

} // namespace ondrel
