#include "ImageTextRecognizer.h"

#include "image/ImageDecoding.h"

#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace ondrel {

QString TextRecognitionError::description() const
{
    switch (m_reason) {
    case Reason::unreadableImage:
        return QStringLiteral("The image couldn’t be read for text recognition.");
    case Reason::engineUnavailable:
        return QStringLiteral("Text recognition couldn’t start. The English text recognition data may be missing.");
    case Reason::recognitionFailed:
        return QStringLiteral("Text recognition failed for this image.");
    }
    return QStringLiteral("Text recognition failed.");
}

namespace ImageTextRecognizer {

namespace {

// One engine per thread, loaded on first use and kept while the thread lives. An engine that
// failed to load is tried again by the next call.
tesseract::TessBaseAPI &engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    if (api)
        return *api;
    // The engine splits its inner loops among OpenMP threads of its own (four and more per
    // recognition) that spin at every join: on a busy machine they wait on one another for a
    // minute and more instead of a second. No parallel team is started from this thread, so
    // a recognition runs on its worker alone (two workers still read two images at once).
    omp_set_max_active_levels(0);
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    // The language data comes from the system's tessdata folder.
    if (fresh->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw TextRecognitionError(TextRecognitionError::Reason::engineUnavailable);
    fresh->SetPageSegMode(tesseract::PSM_AUTO);
    fresh->SetVariable("debug_file", "/dev/null");
    api = std::move(fresh);
    return *api;
}

// The picture's own colours, 8 bits a channel, as the engine reads a picture file: it picks its
// thresholds from the colour channels itself, so light text on a colour keeps the contrast that
// one grey value a pixel would flatten. Transparent areas read as paper, not as ink.
QImage rgbOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage base(image.size(), QImage::Format_RGB888);
    base.fill(Qt::white);
    {
        QPainter painter(&base);
        painter.drawImage(0, 0, image);
    }
    return base;
}

QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // Each worker holds an engine of its own: keep their number small.
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 2));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

struct Outcome {
    QString text;
    std::exception_ptr error;
};

} // namespace

QSize recognitionSize(QSize size)
{
    if (size.isEmpty() || qint64(size.width()) * size.height() <= kMaxPixels)
        return size;
    const double area = std::sqrt(double(kMaxPixels) / (double(size.width()) * size.height()));
    const double longSide = double(kMaxSide) / std::max(size.width(), size.height());
    const double factor = std::min({area, longSide, 1.0});
    // Truncated, with a little room for the rounding of the factor.
    const auto side = [factor](int length) { return std::max(1, int(std::floor(length * factor + 1e-6))); };
    return QSize(side(size.width()), side(size.height()));
}

QString recognizeBlocking(const QByteArray &data)
{
    return recognizeBlocking(ImageDecoding::decode(data));
}

QString recognizeBlocking(QImage decoded)
{
    if (decoded.isNull() || !ImageDecoding::withinLimits(decoded.size()))
        throw TextRecognitionError(TextRecognitionError::Reason::unreadableImage);
    const QSize target = recognitionSize(decoded.size());
    if (target != decoded.size())
        decoded = ImageDecoding::scaled(decoded, target);
    const QImage rgb = rgbOnWhite(decoded);
    if (rgb.isNull())
        throw TextRecognitionError(TextRecognitionError::Reason::unreadableImage);

    tesseract::TessBaseAPI &api = engine();
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw TextRecognitionError(TextRecognitionError::Reason::recognitionFailed);
    }

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8)
                continue;
            QString line = QString::fromUtf8(utf8.get());
            // The engine ends every line with a line break of its own.
            while (line.endsWith(u'\n'))
                line.chop(1);
            lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api.Clear();
    return lines.join(u'\n');
}

namespace {

// Runs `work` (a recognition) on a worker and hands back its text or its error.
template <typename Work>
QCoro::Task<QString> onWorker(Work work)
{
    auto run = [work = std::move(work)] {
        Outcome o;
        try {
            o.text = work();
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    };
    // The future is a named local: g++ 12 destroys temporaries with captures inside a
    // co_await expression at the wrong place.
    QFuture<Outcome> future = QtConcurrent::run(&workers(), std::move(run));
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.text;
}

} // namespace

QCoro::Task<QString> recognize(QByteArray data)
{
    return onWorker([data = std::move(data)] { return recognizeBlocking(data); });
}

QCoro::Task<QString> recognize(QImage image)
{
    return onWorker([image = std::move(image)] { return recognizeBlocking(image); });
}

} // namespace ImageTextRecognizer
} // namespace ondrel
