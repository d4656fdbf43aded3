// The process the store's crash tests kill: it makes the changes of the crash script in the
// library folder it is given, one after the other, and prints "ack <n>" once change n is saved.
// The second argument says when the journal is folded into library.json besides where the
// script asks for it and at quit: "asked" (nowhere else), "bound" (whenever it passes a small
// bound) or "idle" (after every change, once the library is idle).
// ONDREL_CRASH_STEP=<step> and ONDREL_CRASH_HIT=<k> end it with SIGKILL the k-th time the
// store's writes reach that step; ONDREL_CRASH_LIST=<file> writes every step reached instead.
#include "StoreCrashScript.h"

#include "store/CrashSteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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
    if (argc != 3)
        return 2;
    using namespace ondrel;
    Clock::Override clock(test::crashscript::kNow);
    const QByteArray folds(argv[2]);
    {
        ClipStore store(QString::fromLocal8Bit(argv[1]));
        store.setFoldDelay(folds == "idle" ? 1 : 3600 * 1000);
        if (folds == "bound")
            store.setFoldBound(1000);
        if (store.needsRecovery())
            return 3;
        // Folded: the journal holds its header alone (or there is none).
        const auto folded = [&store] {
            QFile journal(store.journalPath());
            return !journal.open(QIODevice::ReadOnly) || journal.readAll().count('\n') <= 1;
        };
        const auto steps = test::crashscript::steps();
        for (int i = 0; i < steps.size(); ++i) {
            if (!store.wait(steps.at(i)(store)))
                return 4;
            std::printf("ack %d\n", i + 1);
            std::fflush(stdout);
            if (folds == "bound") {
                // A journal past its bound starts its fold from the event loop.
                QCoreApplication::sendPostedEvents(&store, QEvent::MetaCall);
            } else if (folds == "idle") {
                QElapsedTimer waited;
                waited.start();
                while (!folded()) {
                    if (waited.elapsed() > 60000)
                        return 5;
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(1);
                }
            }
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
