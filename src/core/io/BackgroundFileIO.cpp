/*
 * Reading, writing and hashing run on the calling thread in slices of kChunkSize, with the token
 * checked between slices, so a cancellation takes effect without waiting for the whole job. Only
 * the removal starts a pool task of its own. Descriptors and digest contexts belong to a single
 * call and are released when an exception leaves it.
 */
#include "BackgroundFileIO.h"

#include "FileSystem.h"
#include "FileUrls.h"
#include "util/PosixError.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

QByteArray BackgroundFileIO::read(const QUrl &url, qint64 limit, const CancellationToken &token)
{
    if (limit < 0 || !isLocalFileUrl(url))
        throw FileError(FileError::Code::fileReadInvalidFileName);
    return BoundedFile::readChunked(url.path(QUrl::FullyDecoded), limit, &token);
}

void BackgroundFileIO::write(const QByteArray &data, const QString &path, const CancellationToken &token)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // A file that was already there keeps its mode through O_TRUNC; it is made private first.
    const int fd = fs::openPrivateFile(nativePath, O_TRUNC);
    if (fd < 0)
        throw FileError(FileError::Code::fileWriteUnknown, path);
    bool done = false;
    // done is held by reference, so the destructor sees its value at scope exit: a throw from the
    // loop or from a token check leaves it false and the path is unlinked.
    struct Cleanup {
        int fd;
        const QByteArray &path;
        const bool &done;
        ~Cleanup()
        {
            ::close(fd);
            if (!done)
                ::unlink(path.constData());
        }
    } cleanup{fd, nativePath, done};

    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        token.throwIfCancelled();
        // 2.5 MiB of data goes out as slices of 1 MiB, 1 MiB and 0.5 MiB.
        const qint64 slice = std::min(left, kChunkSize);
        qint64 written = 0;
        // write may take fewer bytes than asked, so the rest of the slice is offered again.
        while (written < slice) {
            const ssize_t n = ::write(fd, p + written, size_t(slice - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                PosixError::throwForWrite(errno, path);
            }
            written += n;
        }
        p += slice;
        left -= slice;
    }
    // Empty data skips the loop, so this is its only check; it must come before done is set, or a
    // cancelled write would keep its file.
    token.throwIfCancelled();
    done = true;
}

QString BackgroundFileIO::fingerprint(const QByteArray &data, const CancellationToken &token)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        token.throwIfCancelled();
        const qint64 slice = std::min(left, kChunkSize);
        EVP_DigestUpdate(ctx.get(), p, size_t(slice));
        p += slice;
        left -= slice;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QCoro::Task<void> BackgroundFileIO::remove(QString path)
{
    QFuture<bool> removal =
        QtConcurrent::task([path] { return fs::removeTree(path); }).withPriority(kUtilityPriority).spawn();
    co_await removal;
}

} // namespace ondrel
