/*
 * Answers the time from a replaceable source shared by the whole process, or from the system clock
 * when no source is installed.
 */
#include "Clock.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace ondrel {

namespace {
std::mutex g_mutex;
std::shared_ptr<std::function<Date()>> g_source;

Date systemNow()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date::fromUnix(double(us) / 1e6);
}
} // namespace

Date Clock::now()
{
    // The pointer is copied under the lock and called after it is released, so a source may call
    // setSource itself and still lives until it returns.
    std::shared_ptr<std::function<Date()>> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    return source ? (*source)() : systemNow();
}

void Clock::setSource(std::function<Date()> source)
{
    std::lock_guard lock(g_mutex);
    g_source = source ? std::make_shared<std::function<Date()>>(std::move(source)) : nullptr;
}

Clock::Override::Override(Date fixed) : m_fixed(fixed)
{
    // The source reads m_fixed through this object on each call, so set() and advance() take
    // effect without installing it again.
    setSource([this] { return m_fixed; });
}

Clock::Override::Override(std::function<Date()> source) : m_usesFixed(false)
{
    setSource(std::move(source));
}

// Restores the system clock, not a source that was installed earlier.
Clock::Override::~Override() { setSource({}); }

void Clock::Override::set(Date fixed) { m_fixed = fixed; }

void Clock::Override::advance(double seconds) { m_fixed = m_fixed.addingSeconds(seconds); }

} // namespace ondrel
