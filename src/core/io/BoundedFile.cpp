#include "BoundedFile.h"

#include "FileSystem.h"
#include "FileUrls.h"
#include "util/PosixError.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ondrel {

QByteArray BoundedFile::read(const QString &path, qint64 limit)
{
    if (limit < 0)
        throw FileError(FileError::Code::fileReadTooLarge);
    return readChunked(path, limit, nullptr);
}

QByteArray BoundedFile::read(const QUrl &url, qint64 limit)
{
    return read(isLocalFileUrl(url) ? url.path(QUrl::FullyDecoded) : QString(), limit);
}

QByteArray BoundedFile::readChunked(const QString &path, qint64 limit, const CancellationToken *token)
{
    if (path.isEmpty())
        throw PosixError(ENOENT, path);
    // The caller's path may name a link (a file picked elsewhere, a /proc/self/fd entry): it is
    // followed, but only a regular file within the limit is opened, never waiting on a FIFO.
    const int fd = fs::openRegularForReading(path, limit, fs::Links::follow);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return fs::readToEnd(fd, limit, path, token);
}

} // namespace ondrel
