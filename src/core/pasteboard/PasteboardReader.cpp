#include "PasteboardReader.h"

#include "logic/ClipLogic.h"
#include "pasteboard/PasteboardTypes.h"
#include "pasteboard/RtfReader.h"
#include "util/Errors.h"
#include "util/Text.h"

#include <QUrl>

#include <algorithm>

namespace ondrel::PasteboardReader {

namespace {

namespace mime = PasteboardTypes;

// The raw plain text: the first offered plain-text type with data, or the first that is too
// large (it is not read, and no other type stands in for it).
QCoro::Task<PasteboardRead> plainTextBytes(const ReadablePasteboard &pasteboard, QStringList types)
{
    for (const QString &type : {mime::plainTextUTF8, mime::plainText}) {
        if (!types.contains(type))
            continue;
        QCoro::Task<PasteboardRead> reading = pasteboard.data(type, kMaxTextBytes);
        PasteboardRead read = co_await reading;
        if (read.hasData() || read.status == PasteboardRead::Status::tooLarge)
            co_return read;
    }
    co_return PasteboardRead();
}

// A browser's link type holds "link\ntitle", in UTF-16 (with or without a byte-order mark) or
// UTF-8.
QString mozUrlLink(const QByteArray &bytes)
{
    QString text;
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0')) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = QString::fromUtf8(bytes);
    }
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end);
}

// The one entry of a URI list, when it holds exactly one entry that is not a file URL.
std::optional<QString> singleNonFileEntry(const QByteArray &bytes)
{
    std::optional<QString> entry;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (entry)
            return std::nullopt;
        entry = QString::fromUtf8(line);
    }
    if (!entry || QUrl(entry->trimmed()).scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return entry;
}

bool cleanLinkCharacter(QChar c)
{
    return !c.isSpace() && c.category() != QChar::Other_Control;
}

} // namespace

QCoro::Task<std::optional<QString>> linkText(const ReadablePasteboard &pasteboard)
{
    const QStringList types = pasteboard.types();
    PasteboardRead raw;
    bool moz = false;
    // The data is bounded before it is read, the link itself once it is found. Link data that
    // is too large is refused; no other type stands in for it.
    if (types.contains(mime::mozURL)) {
        QCoro::Task<PasteboardRead> reading = pasteboard.data(mime::mozURL, kMaxTextBytes);
        raw = co_await reading;
        moz = true;
    }
    if (!raw.hasData() && raw.status != PasteboardRead::Status::tooLarge && types.contains(mime::fileURLs)) {
        QCoro::Task<PasteboardRead> reading = pasteboard.data(mime::fileURLs, kMaxTextBytes);
        raw = co_await reading;
        moz = false;
    }
    if (!raw.hasData())
        co_return std::nullopt;
    const std::optional<QString> candidate =
        moz ? std::optional<QString>(mozUrlLink(raw.bytes)) : singleNonFileEntry(raw.bytes);
    if (!candidate || text::utf8Length(*candidate) > kMaxLinkBytes)
        co_return std::nullopt;

    const QString link = text::trimmed(*candidate);
    if (link.isEmpty() || !std::all_of(link.begin(), link.end(), cleanLinkCharacter))
        co_return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        co_return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return std::nullopt;
    co_return link;
}

QCoro::Task<std::optional<QString>> clipboardText(const ReadablePasteboard &pasteboard)
{
    QCoro::Task<PasteboardRead> reading = plainTextBytes(pasteboard, pasteboard.types());
    const PasteboardRead plain = co_await reading;
    if (plain.hasData())
        co_return QString::fromUtf8(plain.bytes);
    if (plain.status == PasteboardRead::Status::tooLarge)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> linking = linkText(pasteboard);
    co_return co_await linking;
}

QCoro::Task<std::optional<Clip>> readText(const ReadablePasteboard &pasteboard, QString source, QString bundle,
                                          bool sensitiveGuard)
{
    const QStringList types = pasteboard.types();
    if (PasteboardTypes::hasProtectedType(types))
        co_return std::nullopt;

    // The plain text is bounded on its bytes before it is read; the link is bounded by its reader.
    QString text;
    QCoro::Task<PasteboardRead> reading = plainTextBytes(pasteboard, types);
    const PasteboardRead plain = co_await reading;
    if (plain.status == PasteboardRead::Status::tooLarge)
        co_return std::nullopt;
    if (plain.hasData()) {
        text = QString::fromUtf8(plain.bytes);
    } else {
        QCoro::Task<std::optional<QString>> linking = linkText(pasteboard);
        const std::optional<QString> link = co_await linking;
        if (link)
            text = *link;
    }
    // Invalid UTF-8 decodes to replacement characters, which may grow the text.
    if (text.isEmpty() || text::utf8Length(text) > kMaxTextBytes)
        co_return std::nullopt;
    if (sensitiveGuard && ClipLogic::sensitive(text))
        co_return std::nullopt;

    Clip clip = Clip::create(ClipLogic::classify(text), QString(), text, source, bundle);

    // The first offered RTF type with data, or one too large to keep (no other stands in).
    std::optional<QByteArray> rtf;
    for (const QString &type : {mime::rtf, mime::applicationRTF}) {
        if (!types.contains(type))
            continue;
        QCoro::Task<PasteboardRead> rtfReading = pasteboard.data(type, kMaxRtfBytes);
        const PasteboardRead read = co_await rtfReading;
        if (read.status == PasteboardRead::Status::tooLarge)
            break;
        if (read.hasData()) {
            rtf = read.bytes;
            break;
        }
    }
    if (rtf && !rtf->isEmpty() && rtf->size() <= kMaxRtfBytes) {
        std::optional<QString> plain;
        try {
            plain = RtfReader::plainText(*rtf);
        } catch (const DecodingError &) {
            // Unreadable RTF is dropped; the plain text is kept.
        }
        if (plain) {
            if (sensitiveGuard && ClipLogic::sensitive(*plain))
                co_return std::nullopt;
            if (text::utf8Length(*plain) <= kMaxTextBytes && *plain == text)
                clip.richText = *rtf;
        }
    }
    co_return clip;
}

} // namespace ondrel::PasteboardReader
