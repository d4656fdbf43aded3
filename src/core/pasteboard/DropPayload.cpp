/*
 * Turns dropped data into a bounded list of raw items, then decodes each kind on request. items()
 * picks a single representation: the file list when it names a file, else the first format present
 * among images, rich text and plain text. It copies bytes without checking the size of a single
 * item, which is what tooLarge() is for. The decoders fileUrl(), richText() and text() apply their
 * own limits and return nothing for input they refuse.
 */
#include "DropPayload.h"

#include "image/ImageDecoding.h"
#include "io/FileUrls.h"
#include "pasteboard/PasteboardTypes.h"
#include "pasteboard/RtfReader.h"
#include "util/Errors.h"
#include "util/Text.h"

#include <QMimeData>
#include <QStringDecoder>

namespace ondrel::DropPayload {

namespace {

namespace mime = PasteboardTypes;

bool carriesOwnDragType(const QMimeData &data)
{
    return data.hasFormat(mime::clipID) || data.hasFormat(mime::clipIDs);
}

// The entries of a uri-list: blank lines and comment lines left out, line ends (LF or CR LF)
// and surrounding white space removed.
QList<QByteArray> uriListEntries(const QByteArray &list)
{
    QList<QByteArray> entries;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}

bool isFileEntry(const QByteArray &entry)
{
    // The length is tested first because first(5) requires at least five bytes.
    return entry.size() >= 5 && entry.first(5).compare("file:", Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> localFile(const QUrl &url)
{
    if (!isLocalFileUrl(url))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // A relative path has no meaning without a base; a NUL would cut the path short on open.
    if (!path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace

QStringList acceptedTypes()
{
    return {mime::fileURLs, mime::png, mime::tiff, mime::rtf, mime::applicationRTF, mime::plainTextUTF8, mime::plainText};
}

QStringList ownDragTypes()
{
    return {mime::clipID, mime::clipIDs};
}

bool accepts(const QMimeData &data)
{
    // A drag with one of the app's own types is refused even when it also offers text or images;
    // items() applies the same rule and returns an empty result.
    if (carriesOwnDragType(data))
        return false;
    for (const QString &type : acceptedTypes()) {
        if (data.hasFormat(type))
            return true;
    }
    return false;
}

Items items(const QMimeData &data)
{
    Items out;
    if (carriesOwnDragType(data))
        return out;

    if (data.hasFormat(mime::fileURLs)) {
        const QByteArray list = data.data(mime::fileURLs);
        // Parses at most one byte more than the limit, which bounds the work on a huge list. The
        // cut may split an entry, but a list that long is rejected below if it names files, so a
        // split entry never gets out.
        const QList<QByteArray> entries = uriListEntries(list.first(std::min(list.size(), kMaxFileListBytes + 1)));
        bool namesFiles = false;
        for (const QByteArray &entry : entries)
            namesFiles = namesFiles || isFileEntry(entry);
        // A list with no file entry, such as one of web links only, falls through to the other
        // formats. One file entry is enough to take the whole list, including entries that are not
        // files; fileUrl() sorts those out later.
        if (namesFiles) {
            // Too long a list gives no items at all, only the flag, rather than a partial drop.
            if (entries.size() > kMaxItems || list.size() > kMaxFileListBytes) {
                out.tooMany = true;
                return out;
            }
            for (const QByteArray &entry : entries)
                out.items.append(Item{Item::Kind::file, entry});
            return out;
        }
    }
    // One format is taken, in the order of acceptedTypes(), because the formats of a drop are
    // alternatives for the same content: a PNG offered together with plain text yields only the
    // PNG.
    if (data.hasFormat(mime::png)) {
        out.items.append(Item{Item::Kind::png, data.data(mime::png)});
    } else if (data.hasFormat(mime::tiff)) {
        out.items.append(Item{Item::Kind::tiff, data.data(mime::tiff)});
    } else if (data.hasFormat(mime::rtf)) {
        out.items.append(Item{Item::Kind::rtf, data.data(mime::rtf)});
    } else if (data.hasFormat(mime::applicationRTF)) {
        out.items.append(Item{Item::Kind::rtf, data.data(mime::applicationRTF)});
    } else if (data.hasFormat(mime::plainTextUTF8)) {
        out.items.append(Item{Item::Kind::text, data.data(mime::plainTextUTF8)});
    } else if (data.hasFormat(mime::plainText)) {
        out.items.append(Item{Item::Kind::text, data.data(mime::plainText)});
    }
    return out;
}

std::optional<QUrl> fileUrl(const QVariant &item)
{
    switch (item.typeId()) {
    case QMetaType::QUrl:
        return localFile(item.toUrl());
    case QMetaType::QByteArray: {
        const QByteArray bytes = item.toByteArray();
        if (bytes.isEmpty() || bytes.size() > kMaxUrlBytes)
            return std::nullopt;
        // Bytes are read as a percent-encoded URL. Strict mode makes a malformed one invalid
        // instead of repairing it.
        return localFile(QUrl::fromEncoded(bytes, QUrl::StrictMode));
    }
    case QMetaType::QString: {
        const QString string = item.toString();
        // Measured in UTF-8 bytes, so the string form meets the same limit as the byte form above.
        if (string.isEmpty() || ondrel::text::utf8Length(string) > kMaxUrlBytes)
            return std::nullopt;
        return localFile(QUrl(string, QUrl::StrictMode));
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> richText(const QByteArray &rtf)
{
    if (rtf.isEmpty() || rtf.size() > kMaxRtfBytes)
        return std::nullopt;
    QString plain;
    try {
        plain = RtfReader::plainText(rtf);
    } catch (const Error &) {
        // RTF the reader rejects with an Error counts as no text; exceptions of other types pass
        // through.
        return std::nullopt;
    }
    // The decoded text has its own limit, apart from that on the RTF bytes.
    if (ondrel::text::utf8Length(plain) > kMaxTextBytes)
        return std::nullopt;
    return plain;
}

qsizetype maxBytes(Item::Kind kind)
{
    switch (kind) {
    case Item::Kind::file:
        return kMaxUrlBytes;
    case Item::Kind::png:
    case Item::Kind::tiff:
        return ImageDecoding::maxDataBytes;
    case Item::Kind::rtf:
        return kMaxRtfBytes;
    case Item::Kind::text:
        return kMaxTextBytes;
    }
    // Reached only for a value outside the enumeration; with a limit of 0, any non-empty item of
    // that kind is too large.
    return 0;
}

bool tooLarge(const Item &item)
{
    return item.data.size() > maxBytes(item.kind);
}

std::optional<QString> text(const QByteArray &utf8)
{
    if (utf8.size() > kMaxTextBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of being held back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The declared QString type matters: decode() returns a lazy object, and converting it here
    // runs the decoding that hasError() then reports on. Empty input gives an empty string, not
    // nothing.
    QString decoded = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace ondrel::DropPayload
