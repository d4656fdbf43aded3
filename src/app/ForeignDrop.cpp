/*
 * Sets what the desktop's drop reader may read, and turns its result into an import or a message.
 * The limits come from DropPayload, and accepted data goes to the same TransferService::dropped
 * call as drops that Qt delivers.
 */
#include "ForeignDrop.h"

#include "pasteboard/DropPayload.h"
#include "pasteboard/PasteboardTypes.h"
#include "runtime/AppRuntime.h"
#include "transfer/TransferService.h"
#include "store/ClipStore.h"
#include "util/Errors.h"

#include <QMimeData>

namespace ondrel::ForeignDrop {

namespace {

namespace mime = PasteboardTypes;
using Kind = DropPayload::Item::Kind;

// Wraps the raw list in a QMimeData so that DropPayload's own parser judges it. A list with too
// many items counts as naming files, so it is not passed over in favour of the text.
bool namesFiles(const QByteArray &list)
{
    QMimeData data;
    data.setData(mime::fileURLs, list);
    const DropPayload::Items items = DropPayload::items(data);
    return items.tooMany || !items.items.isEmpty();
}

} // namespace

QList<platform::DropFormat> formats()
{
    return {
        {mime::fileURLs, DropPayload::kMaxFileListBytes, namesFiles},
        {mime::png, DropPayload::maxBytes(Kind::png), {}},
        {mime::tiff, DropPayload::maxBytes(Kind::tiff), {}},
        {mime::rtf, DropPayload::maxBytes(Kind::rtf), {}},
        {mime::applicationRTF, DropPayload::maxBytes(Kind::rtf), {}},
        {mime::plainTextUTF8, DropPayload::maxBytes(Kind::text), {}},
        {mime::plainText, DropPayload::maxBytes(Kind::text), {}},
    };
}

QString refusal(const QString &type)
{
    const QString tooLarge = FileError(FileError::Code::fileReadTooLarge).description();
    if (type == mime::fileURLs)
        return QStringLiteral("Drop up to 200 items at a time.");
    if (type == mime::png || type == mime::tiff)
        return QStringLiteral("Image is unsupported or too large");
    if (type == mime::rtf || type == mime::applicationRTF)
        return QStringLiteral("Couldn’t read the formatted text. ") + tooLarge;
    // Both plain text types end here, as does a type not named above.
    return QStringLiteral("Couldn’t read the dropped text. ") + tooLarge;
}

bool import(AppRuntime &runtime, const platform::DropContent &drop)
{
    if (!drop.refused.isEmpty()) {
        // A library waiting for recovery gets no message about the drop.
        if (runtime.store().needsRecovery())
            return false;
        const QString message = refusal(drop.refused);
        if (drop.refused == mime::png || drop.refused == mime::tiff)
            runtime.store().setToast(message);
        else
            runtime.store().setError(message);
        return false;
    }
    // The data lives only until this function returns.
    const std::unique_ptr<QMimeData> data = drop.mimeData();
    return runtime.transfer().dropped(*data);
}

} // namespace ondrel::ForeignDrop
