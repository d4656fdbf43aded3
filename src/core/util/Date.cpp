/*
 * Converts a date to whole Unix milliseconds, rounding down, so -1.5 ms becomes -2, and clamping
 * to the integer's range.
 */
#include "Date.h"

#include <cmath>
#include <limits>

namespace ondrel {

qint64 Date::toMSecsSinceEpoch() const
{
    const double ms = std::floor(toUnix() * 1000.0);
    // Written negated so that NaN also ends here instead of reaching the cast.
    if (!(ms > double(std::numeric_limits<qint64>::min())))
        return std::numeric_limits<qint64>::min();
    if (!(ms < double(std::numeric_limits<qint64>::max())))
        return std::numeric_limits<qint64>::max();
    return qint64(ms);
}

} // namespace ondrel
