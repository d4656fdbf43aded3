#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace ondrel::test {

// The folder window tests write their PNG screenshots to: "screenshots" in the build folder.
inline QString screenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

} // namespace ondrel::test
