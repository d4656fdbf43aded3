/*
 * Collects factories by class name during static initialisation, then runs them in name order,
 * each on a fresh object. Returns 0, 1 after failures, or 2 for an unknown name.
 */
#include "TestRegistry.h"

#include <QTest>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ondrel::test {

namespace {
std::map<std::string, Factory> &registry()
{
    // Built on first use, so registrations from other files work whatever their initialisation
    // order.
    static std::map<std::string, Factory> r;
    return r;
}
} // namespace

bool registerTest(const char *name, Factory factory)
{
    registry()[name] = std::move(factory);
    return true;
}

int runRegisteredTests(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    std::string only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        // QtTest would take the class name for a test function.
        args.erase(args.begin() + 1);
    }
    if (!only.empty() && !registry().count(only)) {
        fprintf(stderr, "No test class named %s\n", only.c_str());
        return 2;
    }
    int failures = 0;
    for (auto &[name, factory] : registry()) {
        if (!only.empty() && name != only)
            continue;
        std::unique_ptr<QObject> obj(factory());
        failures += QTest::qExec(obj.get(), int(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace ondrel::test
