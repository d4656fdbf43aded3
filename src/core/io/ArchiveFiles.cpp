/*
 * Reads, creates and inspects files with direct POSIX calls. The readers turn a path into native
 * bytes, open it, and judge type and size with fstat on the open descriptor, so a file swapped in
 * at the path afterwards cannot change what is read. One shared helper then reads under the
 * caller's limit. Descriptors sit in a small owning wrapper, so an exception on the way out still
 * closes them. A failed call surfaces as PosixError, a refused file or failed write as FileError.
 */
#include "ArchiveFiles.h"

#include "FileSystem.h"

#include <QFile>

#include <optional>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace archivefiles {

namespace {

// A NUL would end the C string early and make the system call act on a shorter path, so such a
// path is turned into EINVAL here.
QByteArray requireNative(const QString &path)
{
    auto native = nativePath(path);
    if (!native)
        throw PosixError(EINVAL);
    return *native;
}

// Owns one descriptor and closes it when the scope ends, also while an exception unwinds. Copying
// is disabled because two owners would close the same number twice, and the second close could hit
// a descriptor opened in the meantime.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the close result.
    int close()
    {
        const int r = ::close(m_fd);
        // Cleared even when close failed, so the destructor does not close the number again; Linux
        // releases the descriptor despite the error.
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};


} // namespace

std::optional<QByteArray> nativePath(const QString &path)
{
    if (path.contains(QChar(u'\0')))
        return std::nullopt;
    return QFile::encodeName(path);
}

namespace {

// Reads an open file to its end, at most limit bytes; st is the file's fstat result.
QByteArray readOpenFile(int fd, const struct stat &st, qint64 limit, const CancellationToken &token)
{
    // Refuses an oversized file before reading anything. The file can still grow after fstat, so
    // the limit is passed to the read as well.
    if (S_ISREG(st.st_mode) && st.st_size > limit)
        throw FileError(FileError::Code::fileReadTooLarge);
    return fs::readToEnd(fd, limit, QString(), &token, S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
}

// Opens an absolute path component by component from the root, never following a link. The
// result is a regular file (fileReadCorruptFile otherwise) opened for reading; st receives
// its fstat.
int openRegularNoLinks(const QString &absolutePath, struct stat &st)
{
    const QByteArray native = requireNative(absolutePath);
    if (!native.startsWith('/'))
        throw PosixError(EINVAL);
    const QList<QByteArray> parts = native.split('/');
    // O_NOFOLLOW does not stop "..", which is a real folder entry and no link, so dot parts are
    // refused as text.
    for (const QByteArray &part : parts)
        if (part == "." || part == "..")
            throw PosixError(EINVAL);
    // O_PATH needs no read permission on a folder, so folders that may only be passed through
    // still work.
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        throw PosixError(errno);
    // Trailing slashes leave empty parts: "/tmp/a/" splits into "", "tmp", "a", "" and last ends
    // at 2. For "/" it ends at -1, and no file name remains.
    qsizetype last = parts.size() - 1;
    while (last >= 0 && parts[last].isEmpty())
        --last;
    if (last < 1)
        throw FileError(FileError::Code::fileReadCorruptFile);
    int current = dir.get();
    std::optional<Fd> step;
    for (qsizetype i = 1; i < last; ++i) {
        if (parts[i].isEmpty())
            continue;
        const int next = ::openat(current, parts[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw PosixError(errno);
        // Closes the previous folder, which is possible only now that the next one has been opened
        // relative to it. The new descriptor stays open in step for as long as current refers to
        // it.
        step.emplace(next);
        current = next;
    }
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
    const int fd = ::openat(current, parts[last].constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw PosixError(errno);
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw PosixError(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(FileError::Code::fileReadCorruptFile);
    }
    return fd;
}

} // namespace

QByteArray readBounded(const QString &path, qint64 limit, const CancellationToken &token, bool followLinks)
{
    if (limit < 0)
        throw FileError(FileError::Code::fileReadTooLarge);
    token.throwIfCancelled();
    const QByteArray native = requireNative(path);
    // O_NONBLOCK: a FIFO picked in the file's place is refused below instead of blocking the open.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // The flag covers the last component alone; links among the folders before it are still
    // followed.
    if (!followLinks)
        flags |= O_NOFOLLOW;
    Fd fd(::open(native.constData(), flags));
    if (fd.get() < 0)
        throw PosixError(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw PosixError(errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Code::fileReadCorruptFile);
    return readOpenFile(fd.get(), st, limit, token);
}

QByteArray readBoundedNoLinks(const QString &absolutePath, qint64 limit, const CancellationToken &token)
{
    if (limit < 0)
        throw FileError(FileError::Code::fileReadTooLarge);
    token.throwIfCancelled();
    struct stat st {};
    Fd fd(openRegularNoLinks(absolutePath, st));
    return readOpenFile(fd.get(), st, limit, token);
}

qint64 regularFileSizeNoLinks(const QString &absolutePath)
{
    struct stat st {};
    Fd fd(openRegularNoLinks(absolutePath, st));
    return qint64(st.st_size);
}

void writeNewPrivateFile(const QString &path, const QByteArray &bytes, const CancellationToken &token)
{
    token.throwIfCancelled();
    const auto native = nativePath(path);
    if (!native)
        throw FileError(FileError::Code::fileWriteInvalidFileName);
    // With O_EXCL an existing file fails here, before the try block, so the cleanup below cannot
    // delete a file that was there before.
    Fd fd(fs::openPrivateFile(*native, O_EXCL));
    if (fd.get() < 0)
        throw FileError::fromWriteErrno(errno);
    // From here on the file is ours: remove it on every failure.
    try {
        qint64 done = 0;
        while (done < bytes.size()) {
            token.throwIfCancelled();
            // 2.5 MiB go out as 1, 1 and 0.5 MiB with a cancellation check before each; after a
            // short write, done moves only by what was taken.
            const qint64 want = std::min<qint64>(chunkBytes, bytes.size() - done);
            const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(want));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError::fromWriteErrno(errno);
            }
            done += n;
        }
        if (::fsync(fd.get()) != 0)
            throw FileError::fromWriteErrno(errno);
        // Closed explicitly because close can be the first call to report a write error, which the
        // destructor would drop.
        if (fd.close() != 0)
            throw FileError::fromWriteErrno(errno);
    } catch (...) {
        ::unlink(native->constData());
        throw;
    }
}

void makePrivateFolder(const QString &path)
{
    const QByteArray native = requireNative(path);
    if (::mkdir(native.constData(), 0700) != 0)
        throw PosixError(errno);
    // The umask can take bits away from the mkdir mode (0277 would leave 0500), so the mode is set
    // again exactly.
    if (::chmod(native.constData(), 0700) != 0) {
        const int err = errno;
        ::rmdir(native.constData());
        throw PosixError(err);
    }
}



QString canonicalPath(const QString &path)
{
    const QByteArray native = requireNative(path);
    // Given a null buffer, realpath allocates the result, which has to be released with free.
    char *resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        throw PosixError(errno);
    const QString out = QFile::decodeName(resolved);
    std::free(resolved);
    return out;
}

bool isRegularFileNoFollow(const QString &path)
{
    const QByteArray native = requireNative(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw PosixError(errno);
    return S_ISREG(st.st_mode);
}



} // namespace archivefiles
} // namespace ondrel
