#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ondrel::test {

// A program a test starts ends with the test. A test that aborts (a failed check in a helper,
// a sanitizer report) would otherwise leave it running, holding the output pipe that CTest reads
// to its end, and the whole run would wait for the time limit.
inline void endWithTest(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended between the fork and the line above.
        if (::getppid() != parent)
            ::_exit(1);
    });
}

} // namespace ondrel::test
