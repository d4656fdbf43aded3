/*
 * Turns clips into what a clipboard write or drag offers, and throws a FileError for the whole
 * request when a limit or a path check fails. The work starts in prepare, which adds up texts, RTF
 * and attachment references, has validatedURLs resolve the distinct paths, and returns a plan with
 * the bytes still to spend. From that plan payload lays out one document for all its clips, and
 * contents turns the result into representations. A single clip takes a shorter route that can
 * keep its stored RTF or offer an image.
 */
#include "PasteboardWriter.h"

#include "pasteboard/RtfReader.h"
#include "io/AssetPaths.h"

#include "io/ArchiveFiles.h"
#include "image/ImageDecoding.h"
#include "logic/ClipLogic.h"
#include "pasteboard/ClipExport.h"
#include "pasteboard/RtfWriter.h"
#include "util/Errors.h"
#include "util/Text.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>

namespace ondrel::PasteboardWriter {

namespace {

[[noreturn]] void fail(FileError::Code code) { throw FileError(code); }
[[noreturn]] void tooLarge() { fail(FileError::Code::fileReadTooLarge); }

// At least three pieces, the first exactly "Assets", none empty, "." or "..".
bool wellFormed(const QString &storedPath)
{
    // Empty pieces are kept by split, so a leading, doubled or trailing slash is refused:
    // "Assets//a" gives "Assets", "", "a". "Assets/a" has too few pieces, "Assets/x/a" passes.
    const QStringList pieces = storedPath.split(u'/');
    if (pieces.size() < 3 || pieces.first() != u"Assets")
        return false;
    for (const QString &piece : pieces)
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return false;
    return true;
}

// PNG, and the original bytes for a TIFF, of an image attachment; none when it does not load.
std::optional<PasteboardOffer> imageContent(const QString &file)
{
    QByteArray bytes;
    try {
        bytes = archivefiles::readBoundedNoLinks(file, maxAttachmentBytes, CancellationToken::none());
    } catch (const Error &) {
        return std::nullopt;
    }
    // The header gives the dimensions before any pixels are decoded, so an oversized image is
    // refused without allocating its bitmap.
    const auto header = ImageDecoding::header(bytes);
    if (!header || !ImageDecoding::withinLimits(header->size))
        return std::nullopt;
    PasteboardOffer content;
    // PNG bytes are passed on as they are, without decoding and encoding them again.
    if (header->format == "png") {
        content.add(PasteboardTypes::png, bytes);
        return content;
    }
    const QImage image = ImageDecoding::decode(bytes);
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    content.add(PasteboardTypes::png, png);
    // Added after the PNG, which therefore stays the preferred type. Any other format is offered
    // as the converted PNG alone.
    if (header->format == "tiff")
        content.add(PasteboardTypes::tiff, bytes);
    return content;
}

} // namespace

ExportContext ExportContext::forLibrary(const QString &libraryDirectory)
{
    // The resolver captures the directory by value, so the context stays usable after the argument
    // is gone.
    ExportContext context;
    // The store's own resolver of stored paths, and our RTF reader for the rich document.
    context.resolveAsset = [libraryDirectory](const QString &storedPath) {
        return AssetPaths::resolve(libraryDirectory, storedPath);
    };
    context.readRichText = [](QByteArrayView rtf) -> std::optional<QString> { return RtfReader::plainText(rtf); };
    return context;
}

// Gives one resolved path for each input path, in the same order, which prepare relies on to pair
// them by index. The first bad path throws, so there is never a partial list.
QStringList validatedURLs(const QStringList &paths, const ExportContext &context)
{
    if (paths.size() > maxReferences)
        tooLarge();
    QStringList out;
    out.reserve(paths.size());
    qint64 total = 0;
    for (const QString &path : paths) {
        if (!wellFormed(path))
            fail(FileError::Code::fileReadInvalidFileName);
        // A context without a resolver fails on the first path, but still works for an empty list.
        const auto resolved = context.resolveAsset ? context.resolveAsset(path) : std::nullopt;
        if (!resolved)
            fail(FileError::Code::fileReadInvalidFileName);
        // The file must exist under exactly the resolved path: later opens walk it without
        // following links, so nothing can point them elsewhere after this check.
        if (archivefiles::canonicalPath(*resolved) != *resolved)
            fail(FileError::Code::fileReadInvalidFileName);
        const qint64 size = archivefiles::regularFileSizeNoLinks(*resolved);
        // Comparing with what is left avoids overflowing the sum: with a total limit of 10 and 7
        // used, a size of 4 is refused because 4 > 3.
        if (size > maxAttachmentBytes || size > maxTotalBytes - total)
            tooLarge();
        total += size;
        out.append(*resolved);
    }
    return out;
}

// Checks the limits in rising order of cost: counts and text first, files only once those pass. No
// document is built here.
PayloadPlan prepare(const QList<Clip> &clips, const ExportContext &context)
{
    if (clips.isEmpty() || clips.size() > maxClips)
        fail(FileError::Code::validationMissingMandatoryProperty);

    qint64 textBytes = 0;
    qint64 richBytes = 0;
    qsizetype references = 0;
    QHash<QString, qint64> uses;
    QStringList distinct;
    auto countText = [&](const QString &text) {
        textBytes += text::utf8Length(text);
        if (textBytes > maxTextBytes)
            tooLarge();
    };

    for (const Clip &clip : clips) {
        // The clip's own text and the text of its parts both count, so text present in both is
        // charged twice.
        countText(clip.text);
        if (clip.richText) {
            if (clip.richText->size() > maxClipRichTextBytes)
                tooLarge();
            richBytes += clip.richText->size();
            if (richBytes > maxRichTextBytes)
                tooLarge();
        }
        const QList<CombinedPart> parts = ClipExport::parts(clip);
        for (const CombinedPart &part : parts) {
            countText(part.text);
            for (const QString &path : part.assetPaths) {
                // Repeats count towards this limit too, while the distinct list keeps each path
                // once, in order of first use.
                if (references >= maxReferences)
                    tooLarge();
                ++references;
                auto use = uses.find(path);
                if (use != uses.end()) {
                    ++*use;
                    continue;
                }
                if (distinct.size() >= maxReferences)
                    tooLarge();
                uses.insert(path, 1);
                distinct.append(path);
            }
        }
    }

    PayloadPlan plan;
    plan.urls = validatedURLs(distinct, context);
    for (qsizetype i = 0; i < distinct.size(); ++i)
        plan.urlByPath.insert(distinct[i], plan.urls[i]);

    // Every reference is embedded in the rich document: a file used n times costs n times.
    qint64 running = textBytes + richBytes;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        const qint64 size = archivefiles::regularFileSizeNoLinks(plan.urls[i]);
        // validatedURLs charged each file once; here a 3 MB file used four times costs 12 MB.
        const qint64 weighted = size * uses.value(distinct[i]);
        if (weighted > maxTotalBytes - running)
            tooLarge();
        running += weighted;
    }
    // File sizes are not taken off here, because payload spends them reference by reference; doing
    // both would charge them twice.
    plan.remaining = maxTotalBytes - textBytes - richBytes;
    return plan;
}

QStringList validatedExportURLs(const QList<Clip> &clips, const ExportContext &context)
{
    return prepare(clips, context).urls;
}

// Builds the combined text, the file list and, when no clip has attachments, the RTF. With
// attachments the document serves only to measure the size, and rtf stays unset.
ExportPayload payload(const QList<Clip> &clips, const ExportContext &context, const CancellationToken &token)
{
    token.throwIfCancelled();
    const PayloadPlan plan = prepare(clips, context);
    qint64 remaining = plan.remaining;
    qint64 embedded = 0;
    QString document;

    // Each reference of an attachment would be embedded in the rich document: open it again
    // (without following links), and spend its size from the budget.
    auto append = [&](const QStringList &paths) {
        for (const QString &path : paths) {
            token.throwIfCancelled();
            const auto url = plan.urlByPath.constFind(path);
            if (url == plan.urlByPath.constEnd())
                fail(FileError::Code::fileReadCorruptFile);
            document += u'\n';
            // The size is read again because the file may have changed since prepare. The tighter
            // of the per-file limit and the remaining budget applies.
            const qint64 limit = std::min(maxAttachmentBytes, remaining);
            const qint64 size = archivefiles::regularFileSizeNoLinks(*url);
            if (size > limit)
                tooLarge();
            remaining -= size;
            embedded += size;
            document += QChar(0xFFFC); // the attachment's place in the text
        }
    };

    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip &clip = clips[i];
        token.throwIfCancelled();
        if (i > 0)
            document += QStringLiteral("\n\n");
        const QList<CombinedPart> parts = ClipExport::parts(clip);

        std::optional<QString> rich;
        // Combined clips are laid out from their parts. Rich text that is unreadable or empty also
        // falls back to the parts.
        if (clip.kind != ClipKind::combined && clip.richText && context.readRichText) {
            try {
                rich = context.readRichText(*clip.richText);
            } catch (const Error &) {
                rich.reset();
            }
        }
        if (rich && !rich->isEmpty()) {
            if (document.size() + rich->size() > maxDocumentLength)
                tooLarge();
            document += *rich;
            // The rich text already stands for the clip's wording, so only the attachments of the
            // parts are added, not their text.
            for (const CombinedPart &part : parts)
                append(part.assetPaths);
        } else if (!parts.isEmpty()) {
            // The first part needs no separator. Parts "a" with one file and "b" give "a", a line
            // break, the placeholder, a blank line, then "b".
            document += parts.first().text;
            append(parts.first().assetPaths);
            for (qsizetype p = 1; p < parts.size(); ++p) {
                document += QStringLiteral("\n\n");
                document += parts[p].text;
                append(parts[p].assetPaths);
            }
        }
    }

    token.throwIfCancelled();
    ExportPayload out;
    // Made even when there are attachments, since its size counts towards the RTFD limit.
    const QByteArray rtf = RtfWriter::document(document);
    if (plan.urls.isEmpty()) {
        if (rtf.size() > maxRTFBytes)
            tooLarge();
        out.rtf = rtf;
    } else if (rtf.size() + embedded > maxRTFDBytes) {
        // The RTFD would carry the document and every embedded file.
        tooLarge();
    }

    token.throwIfCancelled();
    QStringList texts;
    for (const Clip &clip : clips) {
        QString t = ClipExport::text(clip);
        // Skipping empty texts avoids stray blank lines: "a", "" and "b" join to "a", one blank
        // line, "b".
        if (!t.isEmpty())
            texts.append(std::move(t));
    }
    out.text = texts.join(QStringLiteral("\n\n"));
    out.urls = plan.urls;
    return out;
}

PasteboardOffer contents(const ExportPayload &payload)
{
    PasteboardOffer content;
    content.addText(payload.text);
    if (payload.rtf)
        content.addRTF(*payload.rtf);
    content.addFiles(payload.urls);
    return content;
}

PasteboardOffer contents(const Clip &clip, const ExportContext &context, const QString &transform)
{
    // Runs before the transform is looked at, so a clip with a bad attachment or too much text
    // fails even when only its text is wanted.
    const PayloadPlan plan = prepare({clip}, context);
    const QString text = ClipExport::text(clip);
    PasteboardOffer content;
    if (transform != u"Original") {
        if (text.isEmpty())
            fail(FileError::Code::validationMissingMandatoryProperty);
        content.addText(ClipLogic::transform(text, transform));
        return content;
    }
    // Without attachments the stored RTF is offered byte for byte, not rebuilt through payload.
    if (plan.urls.isEmpty()) {
        content.addText(text);
        if (clip.richText)
            content.addRTF(*clip.richText);
        return content;
    }
    // This clip has attachments, so payload leaves rtf unset and the offer holds text and files.
    if (clip.kind == ClipKind::combined)
        return contents(payload({clip}, context));
    // An image that cannot be loaded is not an error: the clip is then offered as files.
    if (clip.kind == ClipKind::image)
        if (auto image = imageContent(plan.urls.first()))
            return *image;
    content.addFiles(plan.urls);
    return content;
}

PasteboardOffer batchContents(const QList<Clip> &clips, const ExportContext &context, const CancellationToken &token)
{
    // A single clip keeps its stored RTF or image this way. An empty list goes on to payload,
    // where prepare throws.
    if (clips.size() == 1)
        return contents(clips.first(), context, QStringLiteral("Original"));
    return contents(payload(clips, context, token));
}

} // namespace ondrel::PasteboardWriter
