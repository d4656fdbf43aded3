/*
 * Turns clips into clipboard content, puts it on the system clipboard and then marks the clips as
 * used. Both copy methods build an offer and pass it to write, which throws on refusal; they turn
 * any standard exception into a store error and false. Usage and the toast change only after a
 * successful write.
 */
#include "ClipboardWriter.h"

#include "Pasteboard.h"
#include "SourceTracker.h"
#include "pasteboard/PasteboardWriter.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "ErrorText.h"

#include <QSet>

namespace ondrel {

namespace {

QList<platform::Representation> representationsOf(const PasteboardOffer &content)
{
    QList<platform::Representation> out;
    out.reserve(content.representations.size());
    for (const Representation &r : content.representations)
        out.append({r.mimeType, r.data});
    return out;
}

} // namespace

ClipboardWriter::ClipboardWriter(ClipStore &store, platform::Pasteboard &pasteboard, SourceTracker &sources)
    : m_store(store), m_pasteboard(pasteboard), m_sources(sources)
{
}

void ClipboardWriter::write(const PasteboardOffer &content)
{
    // The result is held back and not thrown on at once, so that the baseline is reset after a
    // refusal too.
    const bool written = m_pasteboard.write(representationsOf(content));
    // Whatever the clipboard holds now (our content, or nothing after a refused write) is our
    // own change: the next poll must not take it for a copy made elsewhere.
    m_sources.resetBaseline();
    if (!written)
        throw FileError(FileError::Code::fileWriteUnknown);
}

bool ClipboardWriter::copy(const Clip &clip, const QString &transform)
{
    try {
        // Building the content is inside the try as well: if it fails, the clipboard has not been
        // touched.
        write(PasteboardWriter::contents(clip, PasteboardWriter::ExportContext::forLibrary(m_store.directory()),
                                         transform));
    } catch (const std::exception &error) {
        m_store.setError(QStringLiteral("Couldn’t copy this clip. ") + errorText(error));
        return false;
    }
    m_store.used(clip.id);
    m_store.setToast(QStringLiteral("Copied"));
    return true;
}

bool ClipboardWriter::copyBatch(const QList<Clip> &clips)
{
    // Returns before the clipboard is touched, so its present content stays and no error is shown.
    if (clips.isEmpty())
        return false;
    try {
        write(PasteboardWriter::batchContents(clips, PasteboardWriter::ExportContext::forLibrary(m_store.directory())));
    } catch (const std::exception &error) {
        m_store.setError(QStringLiteral("Couldn’t copy these clips. ") + errorText(error));
        return false;
    }
    // A set, so a clip listed twice is passed on once; one timestamp serves the whole batch.
    QSet<QUuid> ids;
    for (const Clip &clip : clips)
        ids.insert(clip.id);
    m_store.usedBatch(ids, Clock::now());
    m_store.setToast(QStringLiteral("Copied %1 clips").arg(clips.size()));
    return true;
}

} // namespace ondrel
