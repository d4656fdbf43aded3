#pragma once

#include "Date.h"

#include <functional>

namespace ondrel {

// The one source of "now". Tests install a fixed or stepping clock; everything that reads
// the time (new clips, pruning, reminders, time-outs) goes through here.
class Clock {
public:
    static Date now();

    // Installs a replacement; an empty function restores the system clock.
    static void setSource(std::function<Date()> source);

    // RAII helper for tests: fixes the time for its lifetime.
    class Override {
    public:
        explicit Override(Date fixed);
        explicit Override(std::function<Date()> source);
        ~Override();
        void set(Date fixed);
        void advance(double seconds);
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Date m_fixed;
        bool m_usesFixed = true;
    };
};

} // namespace ondrel
