#include "CrashSteps.h"

namespace ondrel::crashsteps {

// Replaced at link time by a test program's own definition; nothing else is in this file, so
// nothing pulls it in beside that one.
__attribute__((weak)) void reached(const char *) {}

} // namespace ondrel::crashsteps
