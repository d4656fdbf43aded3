#pragma once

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

// Runs a task to its end in a nested event loop and gives back its value or rethrows its
// error (QCoro::waitFor loses an error thrown after the task suspended).
template <typename T>
T finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void finish(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

} // namespace ondrel::test
