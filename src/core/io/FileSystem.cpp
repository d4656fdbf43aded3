/*
 * Wraps POSIX calls so that many checks and changes act on an open descriptor rather than on a
 * path that could come to name something else. Whole-file reads go through openRegularForReading,
 * which vets the descriptor, and then readToEnd, which enforces the limit again on the bytes that
 * arrive. Tree removal and selective removal both open the containing folder and end in removeAt,
 * which works relative to it and recurses. Failures are reported from errno, so it has to be read
 * before another call can change it.
 */
#include "FileSystem.h"

#include "util/CancellationToken.h"
#include "util/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::fs {

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Closes its descriptor at scope exit, also when an exception is thrown; -1 means it owns nothing.
// Copying is deleted because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Removes the entry `name` inside the open folder `dirfd`, depth first, never following links.
bool removeAt(int dirfd, const char *name)
{
    // Unlinking comes first because it takes files and links alike without opening them; EISDIR or
    // EPERM is how a folder answers, and only then is the entry opened.
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    // If a link has taken the folder's place since the unlink attempt, this open fails because of
    // O_NOFOLLOW, so the recursion stays out of the link's target.
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // The call stands to the left of &&, so after one failure the remaining entries are still
        // removed.
        ok = removeAt(::dirfd(dir), e->d_name) && ok;
    }
    ::closedir(dir);
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return false;
    return ok;
}

} // namespace

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isFolder(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makePrivateFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray p = native(clean);
    const auto checkExisting = [&](const struct stat &st) {
        if (S_ISDIR(st.st_mode))
            return;
        if (S_ISLNK(st.st_mode))
            throw PosixError(ELOOP, clean);
        PosixError::throwForWrite(EEXIST, clean);
    };
    struct stat st {};
    if (::lstat(p.constData(), &st) == 0)
        return checkExisting(st);
    const QString parent = QFileInfo(clean).path();
    // With only /a present, /a/b/c first recurses for /a/b, whose parent exists, and then makes c.
    // At the root the parent equals the path itself, which ends the recursion.
    if (parent != clean && !exists(parent))
        makePrivateFolders(parent);
    if (::mkdir(p.constData(), 0700) != 0) {
        // Someone else may have created the path since the lstat above; a real folder is accepted
        // as it is, and anything else is refused in the same way as before.
        if (errno == EEXIST && ::lstat(p.constData(), &st) == 0)
            return checkExisting(st);
        PosixError::throwForWrite(errno, clean);
    }
    // mkdir applies the umask; the folder is made exactly 0700.
    if (::chmod(p.constData(), 0700) != 0)
        PosixError::throwForWrite(errno, clean);
}

void setMode(const QString &path, mode_t mode, Links links)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const Fd f(::open(native(path).constData(), flags));
    if (f.fd < 0)
        PosixError::throwForWrite(errno, path);
    if (::fchmod(f.fd, mode) != 0)
        PosixError::throwForWrite(errno, path);
}

int openRegularForReading(const QString &path, qint64 limit, Links links)
{
    if (limit < 0)
        throw FileError(FileError::Code::fileReadTooLarge);
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat could refuse it.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    Fd f(::open(native(path).constData(), flags));
    if (f.fd < 0)
        throw PosixError(errno, path);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        throw PosixError(errno, path);
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Code::fileReadCorruptFile, path);
    if (qint64(st.st_size) > limit)
        throw FileError(FileError::Code::fileReadTooLarge, path);
    // Ownership passes to the caller: with -1 left behind, the destructor does not close the
    // descriptor being returned.
    const int fd = f.fd;
    f.fd = -1;
    return fd;
}

QByteArray readAll(const QString &path, qint64 limit)
{
    const Fd f(openRegularForReading(path, limit, Links::refuse));
    // The size only guides how much to reserve, since the file may change before it is read;
    // readToEnd counts the bytes for itself.
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        throw PosixError(errno, path);
    return readToEnd(f.fd, limit, path, nullptr, qint64(st.st_size));
}

QByteArray readToEnd(int fd, qint64 limit, const QString &errorPath, const CancellationToken *token, qint64 sizeHint)
{
    QByteArray out;
    // Room for one byte more than the file had, so a file that grew is noticed (never more than
    // one byte over the limit), and spare room after it, so a JSON parser can read past the end
    // without copying the bytes first.
    static constexpr qint64 kSpareRoom = 64;
    out.reserve(qsizetype(std::min(std::max<qint64>(sizeHint, 0), limit) + 1 + kSpareRoom));
    if (out.capacity() >= kHugePageBufferBytes)
        adviseHugePages(out.data(), out.capacity());
    for (;;) {
        if (token)
            token->throwIfCancelled();
        // At most one byte more than the rest of the limit, so an oversized file is noticed;
        // within the room reserved while the file is no longer than it said.
        const qint64 remaining = limit - out.size();
        qint64 want = std::min<qint64>(kReadChunkBytes, remaining + 1);
        // A 10-byte file with a hint of 10, a limit of 100 and a capacity of 75 has room for 75 -
        // 0 - 64 = 11 bytes: 10 arrive, the next step asks for 1, gets 0 and ends the loop. Once
        // the room is used up, the cap no longer applies and the resize below grows the buffer.
        const qint64 room = qint64(out.capacity()) - out.size() - kSpareRoom;
        if (room > 0)
            want = std::min(want, room);
        // One step: read until it is full or the file ends.
        const qsizetype start = out.size();
        out.resize(start + qsizetype(want));
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, out.data() + start + got, size_t(want - got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw PosixError(errno, errorPath);
            }
            if (n == 0)
                break;
            got += n;
        }
        out.resize(start + qsizetype(got));
        if (got == 0)
            return out;
        // With a limit of 10 and 10 bytes held, remaining is 0 and one byte is still asked for;
        // getting it proves the file too long.
        if (got > remaining)
            throw FileError(FileError::Code::fileReadTooLarge, errorPath);
    }
}

void adviseHugePages(void *data, qsizetype bytes) noexcept
{
    static constexpr quintptr kHugePage = quintptr(2) << 20;
    // The start is rounded up and the end down, so only pages wholly inside the buffer are
    // advised. For 6 MiB at address 3 MiB this gives 4 MiB to 8 MiB; when no whole page fits, end
    // is not above begin and the call is skipped.
    const quintptr begin = (quintptr(data) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (quintptr(data) + quintptr(std::max<qsizetype>(bytes, 0))) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
}

int openPrivateFile(const QByteArray &nativePath, int extraFlags)
{
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, 0600) != 0) {
        // close and unlink may overwrite errno, which the caller reads after getting -1.
        const int err = errno;
        ::close(fd);
        ::unlink(nativePath.constData());
        errno = err;
        return -1;
    }
    return fd;
}

QStringList entries(const QString &folder)
{
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        throw PosixError(errno, folder);
    QStringList names;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(e->d_name));
    }
    ::closedir(dir);
    return names;
}

bool removeTree(const QString &path) noexcept
{
    try {
        const QString clean = QDir::cleanPath(path);
        const QFileInfo info(clean);
        const Fd parent(::open(native(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.fd < 0)
            return errno == ENOENT;
        return removeAt(parent.fd, native(info.fileName()).constData());
    } catch (...) {
        return false;
    }
}

bool removeEntriesWhere(const QString &folder, const std::function<bool(const QString &name)> &shouldRemove,
                        Links links)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const QByteArray path = native(folder);
    const Fd dir(::open(path.constData(), flags));
    if (dir.fd < 0) {
        // With O_DIRECTORY a refused link is reported as "not a folder": name it for what it is.
        const int err = errno;
        struct stat st {};
        if (err == ENOTDIR && links == Links::refuse && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            throw PosixError(ELOOP, folder);
        throw PosixError(err, folder);
    }
    // The listing goes through its own duplicate (closedir closes what fdopendir took), so the
    // removals below are relative to the very folder that was listed.
    const int listFd = ::fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        throw PosixError(errno, folder);
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        const int err = errno;
        ::close(listFd);
        throw PosixError(err, folder);
    }
    // Names are gathered first and removed later, so these removals do not change the folder while
    // it is being listed, and a listing error throws before anything is deleted. The raw bytes are
    // kept because a decoded name might not encode back to them.
    QList<QByteArray> doomed;
    int listError = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *e = ::readdir(listing);
        if (!e) {
            listError = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (shouldRemove(QFile::decodeName(e->d_name)))
            doomed.append(QByteArray(e->d_name));
    }
    ::closedir(listing);
    if (listError != 0)
        throw PosixError(listError, folder);
    bool ok = true;
    for (const QByteArray &name : std::as_const(doomed))
        ok = removeAt(dir.fd, name.constData()) && ok;
    return ok;
}

bool removeEntriesNotIn(const QString &folder, const QSet<QString> &keepNames)
{
    return removeEntriesWhere(folder, [&keepNames](const QString &name) { return !keepNames.contains(name); },
                              Links::refuse);
}

void moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        PosixError::throwForWrite(errno, from);
    // A file system without the no-replace flag: check first, then rename.
    struct stat st {};
    // lstat rather than stat, so a dangling link also counts as an existing destination.
    if (::lstat(b.constData(), &st) == 0)
        PosixError::throwForWrite(EEXIST, to);
    if (::rename(a.constData(), b.constData()) != 0)
        PosixError::throwForWrite(errno, from);
}

void syncFolder(const QString &folder)
{
    const Fd f(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (f.fd < 0)
        PosixError::throwForWrite(errno, folder);
    // EINVAL means this kind of descriptor cannot be synced, which is accepted as nothing to do.
    if (::fsync(f.fd) != 0 && errno != EINVAL)
        PosixError::throwForWrite(errno, folder);
}

void syncFolderQuietly(const QString &folder) noexcept
{
    try {
        syncFolder(folder);
    } catch (...) {
    }
}

} // namespace ondrel::fs
