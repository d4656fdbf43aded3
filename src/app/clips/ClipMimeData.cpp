/*
 * Builds the data of a clip drag up front and answers receivers from it later. build() removes
 * repeats, validates, then stores text, file URLs and identifiers as ordinary QMimeData entries;
 * rich text and a single file's own bytes are merely announced by formats() and produced in
 * retrieveData(). What is announced depends on fields set at the end of build(), and an Error
 * while producing it gives the receiver empty data instead of an exception. ClipDrops is the
 * receiving side, which decides whether a drop counts as clips of this process.
 */
#include "ClipMimeData.h"

#include "io/BoundedFile.h"
#include "pasteboard/ClipExport.h"
#include "pasteboard/PasteboardTypes.h"
#include "pasteboard/PasteboardWriter.h"
#include "util/Errors.h"

#include <QDropEvent>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

namespace ondrel {

namespace mime = PasteboardTypes;

QList<Clip> ClipMimeData::ordered(const QList<Clip> &clips)
{
    QList<Clip> out;
    out.reserve(clips.size());
    QSet<QUuid> seen;
    for (const Clip &clip : clips) {
        // The first occurrence wins: A, B, A gives A, B.
        if (seen.contains(clip.id))
            continue;
        seen.insert(clip.id);
        out.append(clip);
    }
    return out;
}

std::unique_ptr<ClipMimeData> ClipMimeData::build(const QList<Clip> &clips, const QUuid &primary,
                                                  const QString &libraryDirectory)
{
    QList<Clip> list = ordered(clips);
    const bool hasPrimary =
        std::any_of(list.cbegin(), list.cend(), [&primary](const Clip &clip) { return clip.id == primary; });
    // An empty list ends here too, since no clip can match the primary.
    if (!hasPrimary)
        throw FileError(FileError::Code::validationMissingMandatoryProperty);

    const PasteboardWriter::ExportContext context = PasteboardWriter::ExportContext::forLibrary(libraryDirectory);
    // Every limit and every attachment is checked before anything is offered.
    const QStringList files = PasteboardWriter::validatedExportURLs(list, context);

    std::unique_ptr<ClipMimeData> data(new ClipMimeData);
    QStringList texts;
    QList<QUuid> ids;
    ids.reserve(list.size());
    int items = 0;
    bool richText = false;
    for (const Clip &clip : std::as_const(list)) {
        ids.append(clip.id);
        // Counted per clip, because files is one flat list for all clips and cannot tell which
        // clip brought none.
        qsizetype clipFiles = 0;
        for (const CombinedPart &part : ClipExport::parts(clip))
            clipFiles += part.assetPaths.size();
        QString text = ClipExport::text(clip);
        // A clip with nothing else to show is dragged as its title.
        if (text.isEmpty() && clipFiles == 0)
            text = clip.title;
        // One item per text, with the files added after the loop: a text clip plus a clip with two
        // files and no text gives 1 + 2 = 3. A clip with no text, files or title still counts as
        // one.
        if (!text.isEmpty() || clipFiles == 0)
            ++items;
        if (!text.isEmpty())
            texts.append(text);
        richText = richText || (clip.richText && !clip.richText->isEmpty());
    }
    items += int(files.size());

    const QString joined = texts.join(QStringLiteral("\n\n"));
    if (!joined.isEmpty())
        data->setData(mime::plainText, joined.toUtf8());
    if (!files.isEmpty()) {
        QList<QUrl> urls;
        urls.reserve(files.size());
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        data->setUrls(urls);
    }
    data->setData(mime::clipID, mime::clipIDData(primary));
    data->setData(mime::clipIDs, mime::clipIDsData(ids));

    if (list.size() == 1 && files.size() == 1) {
        const QFileInfo info(files.first());
        const QString type = QMimeDatabase().mimeTypeForFile(info).name();
        // m_fileType and m_offersRichText are still unset at this point, so the format check sees
        // only the entries stored above; that is why rtf is excluded by name. A file of exactly
        // 10,000,000 bytes still qualifies.
        if (info.size() <= kMaxInlineFileBytes && !type.isEmpty() && !data->QMimeData::hasFormat(type)
            && type != mime::rtf && type != QLatin1String("application/octet-stream"))
            data->m_fileType = type;
    }

    data->m_clips = std::move(list);
    data->m_primary = primary;
    data->m_directory = libraryDirectory;
    data->m_files = files;
    data->m_itemCount = items;
    data->m_offersRichText = richText && files.isEmpty();
    return data;
}

QStringList ClipMimeData::formats() const
{
    // The added types have no stored entry, so each one needs its own branch in retrieveData().
    QStringList list = QMimeData::formats();
    if (m_offersRichText)
        list.append(mime::rtf);
    if (!m_fileType.isEmpty())
        list.append(m_fileType);
    return list;
}

bool ClipMimeData::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

QVariant ClipMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    // Only what is offered: no text made up from the file list (an empty answer stops Qt
    // from turning the URLs into text).
    if (!formats().contains(mimeType))
        return mimeType == mime::plainText ? QVariant(QByteArray()) : QVariant();
    if (m_offersRichText && mimeType == mime::rtf)
        return richText();
    if (!m_fileType.isEmpty() && mimeType == m_fileType) {
        // Read when asked: a drag that ends elsewhere never reads the file.
        try {
            // The limit applies again because the file may have grown since build() measured it.
            return BoundedFile::read(m_files.first(), kMaxInlineFileBytes);
        } catch (const Error &) {
            return QVariant();
        }
    }
    return QMimeData::retrieveData(mimeType, type);
}

QByteArray ClipMimeData::richText() const
{
    // The optional tells "not tried yet" from "tried and empty", so a failed export is not
    // repeated for each request.
    if (m_richText)
        return *m_richText;
    QByteArray rtf;
    try {
        if (m_clips.size() == 1 && m_clips.first().richText) {
            // One clip offers its own rich text as it was copied.
            rtf = *m_clips.first().richText;
        } else {
            const PasteboardWriter::ExportPayload payload =
                PasteboardWriter::payload(m_clips, PasteboardWriter::ExportContext::forLibrary(m_directory));
            rtf = payload.rtf.value_or(QByteArray());
        }
    } catch (const Error &) {
        rtf.clear();
    }
    m_richText = rtf;
    return rtf;
}

namespace ClipDrops {

bool carriesClipTypes(const QMimeData &data) { return data.hasFormat(mime::clipIDs) || data.hasFormat(mime::clipID); }

bool fromThisProcess(const QDropEvent &event)
{
    const QMimeData *data = event.mimeData();
    if (!data || !carriesClipTypes(*data))
        return false;
    // Qt names a source only for drags started in this application; the cast recognises our own
    // data object when the source is null.
    return event.source() != nullptr || qobject_cast<const ClipMimeData *>(data) != nullptr;
}

} // namespace ClipDrops

} // namespace ondrel
