/*
 * Replaces a file's content by writing a temporary sibling and renaming it over the target. The
 * order matters: the mode is set before any data, the data is flushed before the rename, and the
 * folder is flushed last. Each failure before the rename completes removes the temporary file and
 * is reported against the target's path. A process-wide override, guarded by a mutex, can stand in
 * for the system write.
 */
#include "AtomicFile.h"

#include "FileSystem.h"
#include "util/PosixError.h"
#include "util/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace {

std::mutex g_overrideMutex;
std::shared_ptr<AtomicFile::WriteFunction> g_override;

// The returned shared pointer keeps the function alive for a write in progress even if its
// WriteOverride is destroyed meanwhile.
std::shared_ptr<AtomicFile::WriteFunction> currentOverride()
{
    std::lock_guard lock(g_overrideMutex);
    return g_override;
}

qint64 systemWrite(int fd, const char *data, qint64 size)
{
    return qint64(::write(fd, data, size_t(size)));
}

} // namespace

AtomicFile::WriteOverride::WriteOverride(WriteFunction f)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::make_shared<WriteFunction>(std::move(f));
}

// Clears the override and does not restore an earlier one, so only one should live at a time.
AtomicFile::WriteOverride::~WriteOverride()
{
    std::lock_guard lock(g_overrideMutex);
    g_override.reset();
}

// For /a/b.json this gives /a/.b.json.tmp- plus a UUID. Sharing the folder keeps the rename within
// one directory.
QString AtomicFile::temporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-") + uuidText(newUuid());
}

void AtomicFile::write(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).path();
    const QString temp = temporaryPathFor(path);
    const QByteArray tempNative = QFile::encodeName(temp);
    const int fd = ::open(tempNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        PosixError::throwForWrite(errno, path);

    // Takes the error by value, because close and unlink may overwrite errno.
    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    };

    // The umask may only have removed bits; make the mode exactly 0600 before anything is written.
    if (::fchmod(fd, 0600) != 0)
        fail(errno);

    const auto override = currentOverride();
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = override ? (*override)(fd, data, left) : systemWrite(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // A write that makes no progress counts as a full disk; otherwise the loop would never
        // end.
        if (n == 0)
            fail(ENOSPC);
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        fail(errno);
    // Does not use fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    }
    if (::rename(tempNative.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    }
    // The new content is in place from here on, so the write has succeeded: a failed flush of the
    // folder entry cannot be undone and is not reported as a failed write.
    try {
        fs::syncFolder(folder);
    } catch (const Error &) {
    }
}

} // namespace ondrel
