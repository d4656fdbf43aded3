/*
 * Wraps the POSIX calls for creating, reading, listing, moving, syncing and deleting files, with
 * paths turned into native bytes on the way in. Most failures are thrown with the errno and the
 * path, those of writing calls through PosixError::throwForWrite. removeTree and syncFolderQuietly
 * are the exceptions: they never throw, so they can be used in cleanup. Nothing is shared between
 * calls, and descriptors are closed on each way out.
 */
#include "FileSystem.h"

#include "util/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::fs {

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Owns one descriptor and closes it at the end of the scope, also when an exception passes. A
// negative value from a failed open is left alone. Copying is barred because two owners would
// close the same number twice, perhaps after it was reused.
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
    // Unlinking is tried first, so files and links go in one call and a link is removed itself,
    // not its target. A folder makes this fail with EISDIR on Linux or EPERM under POSIX, and only
    // then is it opened. An entry already gone counts as removed.
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // On success the stream takes over the descriptor and closedir closes it; on failure it is
    // still ours and must be closed here.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // The call stands before ok, so the remaining entries are still removed after one fails.
        // The other way round, && would skip them.
        ok = removeAt(::dirfd(dir), e->d_name) && ok;
    }
    ::closedir(dir);
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return false;
    return ok;
}

} // namespace

// Does not follow links, so a link whose target is missing still exists here. isFolder does follow
// them, and accepts a link to a folder.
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

// Creates the missing folders from the top down, each with access for the owner only: with only a
// present, a/b/c makes b and then c. Folders that already exist keep their mode.
void makePrivateFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (isFolder(clean))
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !exists(parent))
        makePrivateFolders(parent);
    const QByteArray p = native(clean);
    if (::mkdir(p.constData(), 0700) != 0) {
        // Someone else may have created the folder after the check above; that is accepted, and
        // its mode is left as it is.
        if (errno == EEXIST && isFolder(clean))
            return;
        PosixError::throwForWrite(errno, clean);
    }
    // mkdir applies the umask; the folder is made exactly 0700.
    if (::chmod(p.constData(), 0700) != 0)
        PosixError::throwForWrite(errno, clean);
}

void setMode(const QString &path, mode_t mode)
{
    if (::chmod(native(path).constData(), mode) != 0)
        PosixError::throwForWrite(errno, path);
}

QByteArray readAll(const QString &path)
{
    const Fd f(::open(native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        throw PosixError(errno, path);
    struct stat st;
    if (::fstat(f.fd, &st) != 0)
        throw PosixError(errno, path);
    // Opening a folder for reading succeeds, so it is turned away here with a clear error.
    if (S_ISDIR(st.st_mode))
        throw PosixError(EISDIR, path);
    QByteArray out;
    // The spare byte lets the end be seen without growing the buffer: a file of 100 bytes gets
    // 101, one read fills 100 and the next returns 0. The size is only a first guess; if the file
    // grows or is not a regular one, the buffer doubles as needed.
    qint64 capacity = S_ISREG(st.st_mode) ? qint64(st.st_size) + 1 : 65536;
    out.resize(capacity);
    qint64 used = 0;
    for (;;) {
        if (used == capacity) {
            capacity *= 2;
            out.resize(capacity);
        }
        const ssize_t n = ::read(f.fd, out.data() + used, size_t(capacity - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, path);
        }
        if (n == 0)
            break;
        used += n;
    }
    out.resize(used);
    return out;
}

// Names come in the order the file system gives them, unsorted, with hidden entries included.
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
        // Cleaning drops a trailing slash, which would otherwise leave an empty file name to
        // remove.
        const QString clean = QDir::cleanPath(path);
        const QFileInfo info(clean);
        const Fd parent(::open(native(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Without the parent folder there is nothing to remove, which counts as success.
        if (parent.fd < 0)
            return errno == ENOENT;
        return removeAt(parent.fd, native(info.fileName()).constData());
    } catch (...) {
        return false;
    }
}

void moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    // The kernel checks and renames in one step, so an existing target is never overwritten; it
    // fails with EEXIST instead.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        PosixError::throwForWrite(errno, from);
    // A file system without the no-replace flag: check first, then rename.
    struct stat st {};
    // lstat also sees a link whose target is missing, so that name counts as taken too.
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
    // Syncing the folder makes new, renamed and removed names in it durable, which syncing a file
    // alone does not ensure. EINVAL means that the file system cannot sync folders, and is
    // accepted.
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
