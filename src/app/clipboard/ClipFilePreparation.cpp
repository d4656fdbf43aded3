#include "clipboard/ClipFilePreparation.h"

#include "io/BackgroundFileIO.h"
#include "io/FileUrls.h"
#include "logic/ClipLogic.h"
#include "pasteboard/PasteboardReader.h"
#include "util/Text.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::ClipFilePreparation {

namespace {

bool conformsTo(const QMimeType &type, QLatin1StringView prefix)
{
    if (type.name().startsWith(prefix))
        return true;
    for (const QString &ancestor : type.allAncestors()) {
        if (ancestor.startsWith(prefix))
            return true;
    }
    return false;
}

// The kind a file name alone gives, when it gives one.
std::optional<ClipKind> kindByName(const QString &name)
{
    if (pathExtension(name).compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0)
        return ClipKind::svg;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
    if (types.isEmpty())
        return std::nullopt;
    if (conformsTo(types.first(), QLatin1StringView("image/")))
        return ClipKind::image;
    if (conformsTo(types.first(), QLatin1StringView("video/")))
        return ClipKind::video;
    return ClipKind::file;
}

// The kind the first bytes give, for a name that says nothing.
ClipKind kindByContent(int fd)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ClipKind::file;
    const QMimeType type = QMimeDatabase().mimeTypeForData(&file);
    if (conformsTo(type, QLatin1StringView("image/")))
        return ClipKind::image;
    if (conformsTo(type, QLatin1StringView("video/")))
        return ClipKind::video;
    return ClipKind::file;
}

// Opens the file that lstat described: never through a link, never waiting on a pipe put in
// its place since, and only when it is still the same regular file.
int openExamined(const QByteArray &nativePath, const QString &path, const struct stat &named)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw FileError(FileError::Code::fileReadUnsupportedScheme);
        throw PosixError(errno, path);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int err = errno;
        ::close(fd);
        throw PosixError(err, path);
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(fd);
        throw FileError(FileError::Code::fileReadUnsupportedScheme);
    }
    return fd;
}

// The markup of a text file: empty unless all of `data` is valid UTF-8; otherwise the decoded
// text, or, past `maxBytes`, its longest start of whole characters that fits in `maxBytes`.
QString markupText(const QByteArray &data, qsizetype maxBytes)
{
    if (!data.isValidUtf8())
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    if (data.size() <= maxBytes)
        return decoder.decode(data);

    // The bytes up to the last code point that ends within the limit, and the code point after
    // it: that one decides whether the cut falls between two characters.
    qsizetype end = maxBytes;
    while (end > 0 && (uchar(data.at(end)) & 0xC0) == 0x80)
        --end;
    qsizetype next = end + 1;
    while (next < data.size() && (uchar(data.at(next)) & 0xC0) == 0x80)
        ++next;
    const QString window = decoder.decode(QByteArrayView(data).first(next));
    const qsizetype fitting = window.size() - (next - end == 4 ? 2 : 1); // UTF-16 units before the cut
    const QStringView head = QStringView(window).first(fitting);

    // Characters that end before the cut are the same with or without the code point after
    // it; the last one of `head` is whole only when that code point does not continue it.
    const qsizetype characters = text::graphemeCount(head);
    QString text = text::leftGraphemes(window, characters);
    if (text.size() > fitting)
        text = text::leftGraphemes(head, characters - 1);
    return text;
}

} // namespace

QString pathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

std::optional<PreparedClipFile> readNow(const QUrl &url, const std::optional<QList<ClipKind>> &allowedKinds,
                                        const CancellationToken &token, const ImageTest &validImage)
{
    if (!isLocalFileUrl(url))
        throw FileError(FileError::Code::fileReadInvalidFileName);
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QChar(u'\0')))
        throw FileError(FileError::Code::fileReadInvalidFileName);
    const QByteArray nativePath = QFile::encodeName(path);

    // The file itself, not what a symbolic link points to: a link is not a regular file.
    struct stat named {};
    if (::lstat(nativePath.constData(), &named) != 0)
        throw PosixError(errno, path);
    if (!S_ISREG(named.st_mode))
        throw FileError(FileError::Code::fileReadUnsupportedScheme);
    if (named.st_size > kMaxFileBytes)
        throw FileError(FileError::Code::fileReadTooLarge);

    struct Descriptor {
        int fd = -1;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file;

    PreparedClipFile prepared;
    prepared.name = path.mid(path.lastIndexOf(u'/') + 1);
    prepared.suffix = pathExtension(prepared.name);
    if (const std::optional<ClipKind> byName = kindByName(prepared.name)) {
        prepared.kind = *byName;
    } else {
        file.fd = openExamined(nativePath, path, named);
        prepared.kind = kindByContent(file.fd);
    }
    // A kind the caller does not take is skipped before the content is loaded.
    if (allowedKinds && !allowedKinds->contains(prepared.kind))
        return std::nullopt;
    if (file.fd < 0)
        file.fd = openExamined(nativePath, path, named);

    // The bytes of the descriptor checked above, read again from its start with the limit.
    try {
        prepared.data = BackgroundFileIO::read(
            QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(file.fd)), kMaxFileBytes, token);
    } catch (const PosixError &e) {
        throw PosixError(e.errnum(), path);
    }

    if (prepared.kind == ClipKind::image && !(validImage && validImage(prepared.data)))
        throw FileError(FileError::Code::fileReadCorruptFile);
    if (prepared.kind == ClipKind::svg) {
        prepared.text = markupText(prepared.data, PasteboardReader::kMaxTextBytes);
        token.throwIfCancelled();
        prepared.sensitive = ClipLogic::sensitive(prepared.text);
    }
    prepared.fingerprint = BackgroundFileIO::fingerprint(prepared.data, token);
    return prepared;
}

QCoro::Task<std::optional<PreparedClipFile>> read(QUrl url, std::optional<QList<ClipKind>> allowedKinds,
                                                  CancellationToken token, ImageTest validImage)
{
    QCoro::Task<std::optional<PreparedClipFile>> work = BackgroundFileIO::run(
        std::move(token),
        [url = std::move(url), allowedKinds = std::move(allowedKinds),
         validImage = std::move(validImage)](const CancellationToken &t) {
            return readNow(url, allowedKinds, t, validImage);
        });
    std::optional<PreparedClipFile> prepared = co_await work;
    co_return prepared;
}

} // namespace ondrel::ClipFilePreparation
