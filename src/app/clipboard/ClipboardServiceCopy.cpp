// Copying clips back to the clipboard.
#include "ClipboardService.h"

#include "Pasteboard.h"
#include "pasteboard/PasteboardWriter.h"
#include "util/Clock.h"
#include "util/Errors.h"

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

// Only the application's own Error brings a ready QString; what() of anything else is plain bytes,
// decoded in the local 8-bit encoding.
QString describe(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

// Returns true or throws, never false: a refused write becomes a FileError. Callers can therefore
// ignore the result, but need a try block around the call to report the failure.
bool ClipboardService::writeContent(const PasteboardOffer &content)
{
    const bool written = m_platform.pasteboard->write(representationsOf(content));
    // Whatever the clipboard holds now (our content, or nothing after a refused write) is our
    // own change: the next poll must not take it for a copy made elsewhere.
    resetCaptureBaseline();
    if (!written)
        throw FileError(FileError::Code::fileWriteUnknown);
    return true;
}

bool ClipboardService::copy(const Clip &clip, const QString &transform)
{
    try {
        const PasteboardOffer content =
            PasteboardWriter::contents(clip, PasteboardWriter::ExportContext::forLibrary(m_store.directory()), transform);
        writeContent(content);
    } catch (const std::exception &error) {
        // Building the content and writing it fail into the same message, and returning here keeps
        // a clip that never reached the clipboard from being marked as used.
        m_store.setError(QStringLiteral("Couldn’t copy this clip. ") + describe(error));
        return false;
    }
    m_store.used(clip.id);
    m_store.setToast(QStringLiteral("Copied"));
    return true;
}

bool ClipboardService::copyBatch(const QList<Clip> &clips)
{
    // An empty batch leaves before the write, so the clipboard keeps what it holds and no message
    // appears.
    if (clips.isEmpty())
        return false;
    try {
        const PasteboardOffer content =
            PasteboardWriter::batchContents(clips, PasteboardWriter::ExportContext::forLibrary(m_store.directory()));
        writeContent(content);
    } catch (const std::exception &error) {
        m_store.setError(QStringLiteral("Couldn’t copy these clips. ") + describe(error));
        return false;
    }
    // Ids are collapsed but the toast counts list entries: the same clip given twice marks one id
    // and reads “Copied 2 clips”.
    QSet<QUuid> ids;
    for (const Clip &clip : clips)
        ids.insert(clip.id);
    m_store.usedBatch(ids, Clock::now());
    m_store.setToast(QStringLiteral("Copied %1 clips").arg(clips.size()));
    return true;
}

} // namespace ondrel
