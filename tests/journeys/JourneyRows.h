#pragma once

#include <QtTest>

namespace ondrel::journey {

// Every journey is walked in the light and in the dark appearance.
inline void appearanceRows()
{
    QTest::addColumn<QString>("appearance");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Dark");
}

} // namespace ondrel::journey
