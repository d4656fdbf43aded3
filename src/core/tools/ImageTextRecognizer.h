#pragma once

#include "util/Errors.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ondrel {

// Text recognition could not run on an image.
class TextRecognitionError final : public Error {
public:
    enum class Reason {
        unreadableImage,   // the bytes are not an image that can be decoded within the limits
        engineUnavailable, // the recognition engine or its English language data did not load
        recognitionFailed, // the engine ran and failed
    };

    explicit TextRecognitionError(Reason reason) : m_reason(reason) {}
    Reason reason() const { return m_reason; }
    QString description() const override;

private:
    Reason m_reason;
};

// Reads the text in an image with Tesseract (English, LSTM engine, automatic page layout).
namespace ImageTextRecognizer {

// The text of the encoded image (any format Qt reads), one line per recognised text line in
// the engine's reading order, joined by line feeds; empty when no text is found. Runs on a
// low-priority worker thread with that thread's own engine; cancelling the awaiting coroutine
// does not stop it. Throws TextRecognitionError.
QCoro::Task<QString> recognize(QByteArray data);

// The same for a decoded image (a screen capture in memory); a null image, or one beyond the
// decoding limits, is unreadableImage.
QCoro::Task<QString> recognize(QImage image);

// The same work on the calling thread, blocking (the thread gets its own engine).
QString recognizeBlocking(const QByteArray &data);
QString recognizeBlocking(QImage image);

// Text in an image above kMaxPixels is read on a copy scaled down smoothly, keeping the aspect
// ratio, to at most kMaxPixels and kMaxSide on the long side: the engine's time grows with the
// pixels, and text legible at that size stays legible.
inline constexpr qint64 kMaxPixels = 4'000'000;
inline constexpr int kMaxSide = 2560;
// The size text is read at for an image of this size (the same size when it is small enough).
QSize recognitionSize(QSize size);

} // namespace ImageTextRecognizer
} // namespace ondrel
