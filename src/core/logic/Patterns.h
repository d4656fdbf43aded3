#pragma once

#include <QRegularExpression>

namespace ondrel::patterns {

// Compiles an expression at once, so a shared static expression is complete before any
// thread matches with it.
inline QRegularExpression prepared(QRegularExpression re)
{
    re.optimize();
    return re;
}

} // namespace ondrel::patterns
