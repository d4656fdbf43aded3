/*
 * Derives a text clip from an image clip's recognised text and offers it through a button. The
 * same function decides whether the button shows and what a press copies, so the two agree; the
 * button works on its own copy of the clip, which changes only through setClip().
 */
#include "RecognizedTextCopy.h"

#include "clipboard/ClipboardService.h"
#include "store/ClipStore.h"
#include "ui/Theme.h"
#include "util/Text.h"

namespace ondrel {

namespace RecognizedTextCopy {

std::optional<Clip> clip(const Clip &from)
{
    if (from.kind != ClipKind::image)
        return std::nullopt;
    const QString text = from.ocr.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    Clip copy = from;
    copy.kind = ClipKind::text;
    copy.text = text;
    // The prefix takes 18 of the 90 characters, leaving 72 for the image's own title.
    copy.title = text::leftGraphemes(QStringLiteral("Recognized text · ") + from.title, 90);
    // The copy starts as the whole image clip, so a field added to Clip later comes along unless
    // it is cleared here.
    copy.assetPaths.clear();
    copy.parts.reset();
    copy.richText.reset();
    copy.fingerprint.reset();
    copy.ocr.clear();
    return copy;
}

} // namespace RecognizedTextCopy

RecognizedTextCopyButton::RecognizedTextCopyButton(ClipStore &store, ClipboardService &clipboard, const Clip &clip,
                                                   QWidget *parent)
    : QPushButton(QStringLiteral("Copy recognized text"), parent), m_store(store), m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("copy-recognized-text"));
    setFlat(true);
    setFont(ui::pixelFont(font(), 11));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &RecognizedTextCopyButton::copy);
    setClip(clip);
}

void RecognizedTextCopyButton::setClip(const Clip &clip)
{
    m_clip = clip;
    setVisible(RecognizedTextCopy::clip(m_clip).has_value());
}

void RecognizedTextCopyButton::copy()
{
    const std::optional<Clip> text = RecognizedTextCopy::clip(m_clip);
    if (!text)
        return;
    // On failure the clipboard service has set the store's error line already.
    if (m_clipboard.copy(*text, QStringLiteral("Original")))
        m_store.setToast(QStringLiteral("Recognized text copied"));
}

} // namespace ondrel
