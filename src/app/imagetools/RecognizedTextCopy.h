#pragma once

#include "model/Models.h"

#include <QPushButton>

#include <optional>

namespace ondrel {

class ClipStore;
class ClipboardService;

// Copying the recognised text of an image clip as plain text.
namespace RecognizedTextCopy {

// The text clip that is copied: the image clip with kind text, its trimmed `ocr` as the text,
// "Recognized text · " and its title as the title (cut to 90 characters), and no attachments,
// parts, rich text, fingerprint or recognised text; everything else (the identifier first) as
// the image clip has it. None for a clip that is not an image or whose recognised text is
// blank. Never stored: it is only what is copied.
std::optional<Clip> clip(const Clip &from);

} // namespace RecognizedTextCopy

// "Copy recognized text" for the preview blocks: shown only while the clip it shows gives a
// recognised-text clip. Pressing it copies that text; the copy marks the image clip as used,
// and the toast reads "Recognized text copied".
class RecognizedTextCopyButton : public QPushButton {
    Q_OBJECT
public:
    RecognizedTextCopyButton(ClipStore &store, ClipboardService &clipboard, const Clip &clip, QWidget *parent = nullptr);

    // Shows another clip (or the same clip after an edit).
    void setClip(const Clip &clip);
    const Clip &clip() const { return m_clip; }

private:
    void copy();

    ClipStore &m_store;
    ClipboardService &m_clipboard;
    Clip m_clip;
};

} // namespace ondrel
