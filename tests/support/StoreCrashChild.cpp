// The process the store's crash tests kill: it makes the changes of the crash script in the
// library folder it is given, one after the other, and prints "ack <n>" once change n is saved.
// ONDREL_CRASH_STEP=<step> and ONDREL_CRASH_HIT=<k> end it with SIGKILL the k-th time the
// store's writes reach that step; ONDREL_CRASH_LIST=<file> writes every step reached instead.
#include "StoreCrashScript.h"

#include "store/CrashSteps.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
int g_hits = 0;

} // namespace

namespace ondrel::crashsteps {

void reached(const char *step)
{
    const std::lock_guard lock(g_mutex);
    if (const char *list = std::getenv("ONDREL_CRASH_LIST")) {
        if (FILE *f = std::fopen(list, "a")) {
            std::fprintf(f, "%s\n", step);
            std::fclose(f);
        }
        return;
    }
    const char *wanted = std::getenv("ONDREL_CRASH_STEP");
    if (!wanted || std::strcmp(wanted, step) != 0)
        return;
    const char *hit = std::getenv("ONDREL_CRASH_HIT");
    if (++g_hits == (hit ? std::atoi(hit) : 1))
        std::raise(SIGKILL);
}

} // namespace ondrel::crashsteps

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    using namespace ondrel;
    Clock::Override clock(test::crashscript::kNow);
    {
        ClipStore store(QString::fromLocal8Bit(argv[1]));
        // Rewrites happen where the script asks for them, and at the end.
        store.setFoldDelay(3600 * 1000);
        if (store.needsRecovery())
            return 3;
        const auto steps = test::crashscript::steps();
        for (int i = 0; i < steps.size(); ++i) {
            if (!store.wait(steps.at(i)(store)))
                return 4;
            std::printf("ack %d\n", i + 1);
            std::fflush(stdout);
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
