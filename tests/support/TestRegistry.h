#pragma once

#include <QObject>

#include <functional>

namespace ondrel::test {

using Factory = std::function<QObject *()>;

bool registerTest(const char *name, Factory factory);
// Runs the named test class (first argument), or every class when none is named.
int runRegisteredTests(int argc, char **argv);

} // namespace ondrel::test

// Registers a QtTest class with the folder's test executable.
#define ONDREL_TEST(Class)                                                                                  \
    namespace {                                                                                             \
    [[maybe_unused]] const bool registered_##Class = ::ondrel::test::registerTest(#Class, [] { return new Class; }); \
    }
