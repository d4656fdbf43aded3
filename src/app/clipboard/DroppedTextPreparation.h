#pragma once

#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ondrel {

// Dropped text made ready for saving.
struct PreparedDroppedText {
    // The new clip: kind from the content rules, title derived from the text, the source, and
    // the RTF as richText when RTF was dropped and its text is the clip's text.
    Clip clip;
    // The plain text read from the dropped RTF; empty when no RTF was dropped.
    QString formattedText;
};

// Measures, reads and classifies dropped text and RTF off the main thread.
namespace DroppedTextPreparation {

// Runs prepareNow on a background thread. A result that arrives after `token` was cancelled is
// dropped and the call fails with Cancelled.
QCoro::Task<PreparedDroppedText> prepare(QString text, std::optional<QByteArray> richText, QString source,
                                         QString bundleID, CancellationToken token);

// The clip text is `text`, or when that is empty the plain text of `richText`. Fails with
// FileError fileReadTooLarge when the text, the RTF or the RTF's plain text is over 5,000,000
// (UTF-8) bytes, with the RTF reader's DecodingError for unreadable RTF, with Cancelled, and
// with fileReadCorruptFile when the clip text is empty.
PreparedDroppedText prepareNow(const QString &text, const std::optional<QByteArray> &richText,
                               const QString &source, const QString &bundleID, const CancellationToken &token);

// Whether the clip text or the formatted text holds something that looks like a secret; the
// saver refuses such text while the sensitive guard is on.
bool sensitive(const PreparedDroppedText &prepared);

} // namespace DroppedTextPreparation

} // namespace ondrel
