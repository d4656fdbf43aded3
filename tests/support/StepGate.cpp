/*
 * Parks a thread inside reached() while a gate is armed for that step. The constructor arms it,
 * reached() marks the hold and waits, waitUntilHeld() waits for that mark, and release() disarms.
 */
#include "StepGate.h"

#include "store/CrashSteps.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::string g_step;
bool g_armed = false;
bool g_held = false;

} // namespace

namespace ondrel::crashsteps {

void reached(const char *step)
{
    std::unique_lock lock(g_mutex);
    if (!g_armed || g_step != step)
        return;
    g_held = true;
    g_changed.notify_all();
    // Waiting gives up the mutex, so waitUntilHeld() and release() can take it while this thread
    // is parked.
    g_changed.wait(lock, [] { return !g_armed; });
}

} // namespace ondrel::crashsteps

namespace ondrel::test {

StepGate::StepGate(const char *step)
{
    const std::lock_guard lock(g_mutex);
    g_step = step;
    g_armed = true;
    g_held = false;
}

StepGate::~StepGate() { release(); }

bool StepGate::waitUntilHeld(int milliseconds)
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_held; });
}

void StepGate::release()
{
    {
        const std::lock_guard lock(g_mutex);
        g_armed = false;
    }
    g_changed.notify_all();
}

} // namespace ondrel::test
