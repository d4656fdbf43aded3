#pragma once

#include "model/Models.h"
#include "pasteboard/PasteboardRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ondrel {

// What the reader needs of a clipboard: its offered types (already read) and the bytes of one
// of them, read with a limit and awaited. The content outlives every read started on it.
class ReadablePasteboard {
public:
    virtual ~ReadablePasteboard() = default;
    virtual QStringList types() const = 0;
    // Never holds more than maxBytes + 1 bytes of the type; tooLarge above maxBytes.
    virtual QCoro::Task<PasteboardRead> data(const QString &type, qsizetype maxBytes) const = 0;
};

// Reads the text of the clipboard into a new clip: the plain text, else a clean web link, with
// the RTF beside it when it says the same as the plain text. Keeps no state and never changes
// the clipboard.
namespace PasteboardReader {

inline constexpr qsizetype kMaxTextBytes = 5'000'000;
inline constexpr qsizetype kMaxRtfBytes = 5'000'000;
inline constexpr qsizetype kMaxLinkBytes = 8192;

// A new clip of the text's kind, or none when the content is protected, empty, too long, or
// sensitive while the guard is on (in the plain text or in the RTF). The plain text and the
// links are read with kMaxTextBytes, the RTF with kMaxRtfBytes: longer data is not read.
QCoro::Task<std::optional<Clip>> readText(const ReadablePasteboard &pasteboard, QString source, QString bundle,
                                          bool sensitiveGuard);

// The plain text when there is a non-empty one of at most kMaxTextBytes, else a clean http or
// https link, else none.
QCoro::Task<std::optional<QString>> clipboardText(const ReadablePasteboard &pasteboard);

// The web link of a single non-file line of a URI list or of a browser's link type, or none.
QCoro::Task<std::optional<QString>> linkText(const ReadablePasteboard &pasteboard);

} // namespace PasteboardReader
} // namespace ondrel
