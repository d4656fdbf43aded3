/*
 * Builds throwaway bundle folders on disk for tests. makeBundle sends each regular file through
 * writeFile, which creates parent folders and checks every write with Qt Test macros, so these
 * helpers belong inside a running test.
 */
#pragma once

#include "ReleaseSigning.h"
#include "update/InstallLocation.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::test {

inline void writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Set explicitly because the umask trims the mode of a new file and an existing file keeps its
    // old one.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline QByteArray bundleJson(const QString &version, const QString &identifier = QStringLiteral("local.ondrel.app"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("identifier"), identifier}, {QStringLiteral("shortVersion"), version}})
        .toJson(QJsonDocument::Compact);
}

// A small bundle: bundle.json, an executable bin/ondrel (the given shell text), a data file
// and a relative link inside the bundle.
inline void makeBundle(const QString &root, const QString &version,
                       const QByteArray &program = QByteArrayLiteral("#!/bin/sh\nexit 0\n"))
{
    writeFile(root + QStringLiteral("/bundle.json"), bundleJson(version));
    writeFile(root + QStringLiteral("/bin/ondrel"), program, 0755);
    writeFile(root + QStringLiteral("/share/readme.txt"), QByteArrayLiteral("hello"));
    // The target is resolved from the link's own folder, so the link still works after the bundle
    // moves. symlink fails if README already exists, so root must be fresh.
    QCOMPARE(::symlink("share/readme.txt", QFile::encodeName(root + QStringLiteral("/README")).constData()), 0);
}

} // namespace ondrel::test
