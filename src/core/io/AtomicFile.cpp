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

std::shared_ptr<AtomicFile::WriteFunction> currentOverride()
{
    std::lock_guard lock(g_overrideMutex);
    return g_override;
}

qint64 systemWrite(int fd, const char *data, qint64 size)
{
    return qint64(::write(fd, data, size_t(size)));
}

AtomicFile::Identity identityFrom(const struct stat &st)
{
    AtomicFile::Identity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = quint32(st.st_mode);
    return id;
}

} // namespace

AtomicFile::WriteOverride::WriteOverride(WriteFunction f)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::make_shared<WriteFunction>(std::move(f));
}

AtomicFile::WriteOverride::~WriteOverride()
{
    std::lock_guard lock(g_overrideMutex);
    g_override.reset();
}

QString AtomicFile::temporaryPrefixFor(const QString &fileName)
{
    return u'.' + fileName + QStringLiteral(".tmp-");
}

QString AtomicFile::temporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + u'/' + temporaryPrefixFor(info.fileName()) + uuidText(newUuid());
}

std::optional<AtomicFile::Identity> AtomicFile::identityOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return identityFrom(st);
}

AtomicFile::Identity AtomicFile::write(const QString &path, const QByteArray &bytes)
{
    return write(path, Producer([&](const Put &put) { put(bytes.constData(), bytes.size()); }));
}

qint64 AtomicFile::writeSome(int fd, const char *data, qint64 size)
{
    const auto override = currentOverride();
    return override ? (*override)(fd, data, size) : systemWrite(fd, data, size);
}

int AtomicFile::writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = writeSome(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

AtomicFile::Identity AtomicFile::write(const QString &path, const Producer &produce)
{
    return write(path, produce, {});
}

AtomicFile::Identity AtomicFile::write(const QString &path, const Producer &produce,
                                       const std::function<void()> &beforeReplace)
{
    const QString folder = QFileInfo(path).path();
    const QString temp = temporaryPathFor(path);
    const QByteArray tempNative = QFile::encodeName(temp);
    // Exactly 0600 before anything is written.
    const int fd = fs::openPrivateFile(tempNative, O_EXCL);
    if (fd < 0)
        PosixError::throwForWrite(errno, path);

    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    };

    const Put put = [&](const char *data, qsizetype size) {
        if (const int err = writeAll(fd, data, size))
            fail(err);
    };
    try {
        produce(put);
    } catch (const FileError &) {
        throw; // from fail(): already cleaned up
    } catch (const PosixError &) {
        throw;
    } catch (...) {
        ::close(fd);
        ::unlink(tempNative.constData());
        throw;
    }
    if (::fsync(fd) != 0)
        fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    }
    if (beforeReplace) {
        try {
            beforeReplace();
        } catch (...) {
            ::unlink(tempNative.constData());
            throw;
        }
    }
    if (::rename(tempNative.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, path);
    }
    // The new content is in place from here on, so the write has succeeded: a failed flush of the
    // folder entry cannot be undone and is not reported as a failed write.
    fs::syncFolderQuietly(folder);
    return identityFrom(st);
}

void AtomicFile::link(const QString &source, const QString &target)
{
    const QString temp = temporaryPathFor(target);
    const QByteArray tempNative = QFile::encodeName(temp);
    if (::link(QFile::encodeName(source).constData(), tempNative.constData()) != 0)
        PosixError::throwForWrite(errno, target);
    if (::rename(tempNative.constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        ::unlink(tempNative.constData());
        PosixError::throwForWrite(err, target);
    }
    // Renaming one name of a file onto another name of the same file does nothing and reports
    // success (the state a crash between linking and renaming leaves is exactly that): the
    // target already is what was asked for, and the temporary name is still there to remove.
    // The name is unique to this call, so anything found under it is that temporary link.
    struct stat st {};
    if (::lstat(tempNative.constData(), &st) == 0)
        ::unlink(tempNative.constData());
    fs::syncFolderQuietly(QFileInfo(target).path());
}

} // namespace ondrel
