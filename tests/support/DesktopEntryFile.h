#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ondrel::test {

// The raw value of a key in a desktop entry file, as written after "Key="; empty when the file
// or the key is missing.
inline QString desktopEntryValue(const QString &entry, const QByteArray &key)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = key + '=';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    return {};
}

} // namespace ondrel::test
