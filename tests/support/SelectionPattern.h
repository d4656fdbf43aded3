#pragma once

#include <QByteArray>

namespace ondrel::test {

// The content the selection owner helper offers: `size` bytes of lines of printable text, the
// same for the same size, so a reader can compare what it got without the owner sending it.
inline QByteArray selectionPattern(qint64 offset, qint64 length)
{
    static const char line[] = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"; // 64 bytes
    constexpr qint64 period = sizeof line - 1;
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        out[i] = line[(offset + i) % period];
    return out;
}

} // namespace ondrel::test
