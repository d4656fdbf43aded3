#pragma once

#include "AwaitTask.h"

#include "model/LibraryCoding.h"
#include "model/Models.h"
#include "util/Uuid.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <exception>
#include <optional>
#include <sys/stat.h>

namespace ondrel::test {

// Permission bits of a file or folder (not following a link), or -1 when it is missing.
inline int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

inline Clip makeClip(const QString &text, Date lastUsed = Date(7.0e8))
{
    Clip c = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    c.createdAt = lastUsed;
    c.modifiedAt = lastUsed;
    c.lastUsedAt = lastUsed;
    return c;
}

inline Clip makeImageClip(const QString &folder)
{
    Clip c = makeClip(QStringLiteral("picture"));
    c.kind = ClipKind::image;
    c.assetPaths = {QStringLiteral("Assets/") + folder + QStringLiteral("/photo.png")};
    return c;
}

inline LibrarySnapshot snapshotWith(const QList<Clip> &clips)
{
    LibrarySnapshot s;
    s.clips = clips;
    return s;
}

inline QByteArray encoded(const QList<Clip> &clips) { return coding::encodeLibrary(snapshotWith(clips)); }

// Names in a folder that look like left-over temporary files of the atomic writer.
inline QStringList temporaryFilesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace ondrel::test
