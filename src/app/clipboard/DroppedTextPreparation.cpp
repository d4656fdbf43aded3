/*
 * Turns dropped text and optional RTF into an unsaved clip. prepare moves its arguments to a
 * background thread and runs prepareNow there, which checks sizes, reads the RTF, picks the clip
 * text and classifies it. The caller can then pass the result to sensitive before saving.
 */
#include "clipboard/DroppedTextPreparation.h"

#include "logic/ClipLogic.h"
#include "pasteboard/DropPayload.h"
#include "pasteboard/RtfReader.h"
#include "io/BackgroundFileIO.h"
#include "util/Errors.h"
#include "util/Text.h"

namespace ondrel::DroppedTextPreparation {

PreparedDroppedText prepareNow(const QString &text, const std::optional<QByteArray> &richText,
                               const QString &source, const QString &bundleID, const CancellationToken &token)
{
    if (ondrel::text::utf8Length(text) > DropPayload::kMaxTextBytes)
        throw FileError(FileError::Code::fileReadTooLarge);

    QString clipText = text;
    QString formattedText;
    std::optional<QByteArray> storedRichText;
    if (richText) {
        // The raw size is checked before parsing, and the extracted text again afterwards, as each
        // has its own limit. A size equal to the limit passes.
        if (richText->size() > DropPayload::kMaxRtfBytes)
            throw FileError(FileError::Code::fileReadTooLarge);
        formattedText = RtfReader::plainText(*richText);
        if (ondrel::text::utf8Length(formattedText) > DropPayload::kMaxTextBytes)
            throw FileError(FileError::Code::fileReadTooLarge);
        // Plain text wins over the RTF's text. With text "Hi" and RTF reading "Hello", the clip
        // says "Hi" and drops the RTF, while formattedText keeps "Hello" for the sensitive check.
        if (clipText.isEmpty())
            clipText = formattedText;
        // The dropped document is kept as the clip's formatting only when it says the same
        // text as the clip; it is within the RTF limit already.
        if (!richText->isEmpty() && formattedText == clipText)
            storedRichText = *richText;
    }

    // Asked after the parsing, so a size or decoding error is thrown even when the token is
    // already cancelled.
    token.throwIfCancelled();
    if (clipText.isEmpty())
        throw FileError(FileError::Code::fileReadCorruptFile);

    PreparedDroppedText prepared;
    prepared.clip = Clip::create(ClipLogic::classify(clipText), QString(), clipText, source, bundleID);
    prepared.clip.richText = std::move(storedRichText);
    prepared.formattedText = std::move(formattedText);
    return prepared;
}

QCoro::Task<PreparedDroppedText> prepare(QString text, std::optional<QByteArray> richText, QString source,
                                         QString bundleID, CancellationToken token)
{
    // The closure owns all its inputs, so the worker depends on nothing of the caller's.
    QCoro::Task<PreparedDroppedText> work = BackgroundFileIO::run(
        std::move(token), [text = std::move(text), richText = std::move(richText), source = std::move(source),
                           bundleID = std::move(bundleID)](const CancellationToken &t) {
            return prepareNow(text, richText, source, bundleID, t);
        });
    PreparedDroppedText prepared = co_await work;
    co_return prepared;
}

bool sensitive(const PreparedDroppedText &prepared)
{
    // Both texts are tested because they can differ: a secret found only in the dropped RTF still
    // counts.
    return ClipLogic::sensitive(prepared.clip.text) ||
           (!prepared.formattedText.isEmpty() && ClipLogic::sensitive(prepared.formattedText));
}

} // namespace ondrel::DroppedTextPreparation
