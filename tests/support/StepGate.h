#pragma once

#include <QString>

namespace ondrel::test {

// Holds the thread that reaches a named step of the store (see store/CrashSteps.h) until the
// gate is released or destroyed. Linking this gate replaces the program's empty step with one
// that stops there; one gate at a time.
class StepGate {
public:
    explicit StepGate(const char *step);
    ~StepGate();
    StepGate(const StepGate &) = delete;
    StepGate &operator=(const StepGate &) = delete;

    // Whether a thread is held at the step (waits up to `milliseconds` for one).
    bool waitUntilHeld(int milliseconds = 20000);
    // Lets the held thread (and every later one) go on.
    void release();
};

} // namespace ondrel::test
