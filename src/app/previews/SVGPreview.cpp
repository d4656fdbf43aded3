/*
 * Draws SVG markup into an image on a worker thread and paints that image in a widget, with a
 * second widget that first loads the markup from a file. Showing, resizing or changing the source
 * leads to draw(), which keys the job by markup and pixel size; the coroutine then takes the image
 * from the shared drawings cache or renders it. Results are applied only if the widget still
 * exists and the run is still current. The file widget follows the same pattern, moving from
 * loading to shown or unavailable, and puts an SVGPreview child over itself on success.
 */
#include "SVGPreview.h"

#include "PreviewService.h"
#include "image/SvgSanitizer.h"
#include "io/BackgroundFileIO.h"
#include "logic/ClipLogic.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "util/Text.h"

#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QUrl>

namespace ondrel {

const QColor SVGPreview::kBackground = QColor(0x08, 0x08, 0x08);

SVGPreview::SVGPreview(PreviewService &previews, QString source, QWidget *parent)
    : QWidget(parent), m_previews(previews), m_source(std::move(source)), m_hash(qHash(m_source))
{
    setAccessibleName(QStringLiteral("SVG preview"));
}

SVGPreview::~SVGPreview() = default;

// Counting user-perceived characters needs a walk through the text, which the size test spares for
// ordinary markup.
QString SVGPreview::cut(const QString &source)
{
    // Each character is at least one code unit: a markup this short is whole.
    if (source.size() <= kMaximumCharacters)
        return source;
    return text::leftGraphemes(source, kMaximumCharacters);
}

// Runs on a worker, so it uses only its arguments and touches no widget. The background is filled
// first, so markup the renderer rejects gives a plain dark page, not a null image, and that page
// is cached like any other.
QImage SVGPreview::render(const QString &source, QSize size)
{
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    page.fill(kBackground);
    // Cutting comes first, which bounds the text the sanitizer has to work through; the renderer
    // sees only the sanitized markup.
    const QString clean = SvgSanitizer::sanitize(cut(source));
    QSvgRenderer renderer(clean.toUtf8());
    if (!renderer.isValid())
        return page;
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves a 5% margin on each side: a 1000 by 500 page draws into 900 by 450 starting at (50,
    // 25).
    const QRectF area(size.width() * 0.05, size.height() * 0.05, size.width() * 0.9, size.height() * 0.9);
    renderer.render(&painter, area);
    return page;
}

void SVGPreview::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_hash = qHash(m_source);
    // The old drawing is dropped and its job aborted, so the previous markup neither stays on
    // screen nor arrives late. A hidden widget waits for showEvent to draw the new one.
    m_drawing = QImage();
    m_task.abort();
    if (isVisible())
        draw();
    update();
}

void SVGPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    draw();
}

void SVGPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the pending job is dropped; a finished drawing stays and can be painted at once when
    // the widget is shown again.
    m_task.abort();
}

void SVGPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The earlier drawing remains in place until one for the new size arrives.
    if (isVisible())
        draw();
}

void SVGPreview::draw()
{
    // Works in device pixels to stay sharp: 400 by 300 at a ratio of 1.5 renders 600 by 450. An
    // empty size has nothing to draw and starts no job.
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (pixels.isEmpty())
        return;
    // The source length stands beside the hash to make a mix-up of two markups with equal hashes
    // less likely. This key serves both the view task and the drawings cache, so views with the
    // same markup and pixel size share one image.
    const QString key = QString::number(m_hash) + u'|' + QString::number(m_source.size()) + u'|'
                        + QString::number(pixels.width()) + u'x' + QString::number(pixels.height());
    m_task.start(key, [this, pixels, key](KeyedViewTask::Run run) {
        ++m_loads;
        return drawing(this, &m_previews, m_source, pixels, key, std::move(run));
    });
}

// Static, with a guarded pointer, because the coroutine may outlive the widget; everything it
// needs across the wait is held by value in its parameters, apart from the service pointer.
QCoro::Task<void> SVGPreview::drawing(QPointer<SVGPreview> self, PreviewService *previews, QString source, QSize size,
                                      QString key, KeyedViewTask::Run run)
{
    QImage cached = previews->drawings().find(key);
    if (cached.isNull()) {
        try {
            QCoro::Task<QImage> rendering = previews->run(run.token(), [source, size](const CancellationToken &) {
                return render(source, size);
            });
            cached = co_await rendering;
        } catch (...) {
            // Failure and cancellation both end quietly, leaving what the widget shows as it is.
            co_return;
        }
        if (!self || !run.isCurrent())
            co_return;
        previews->drawings().insert(key, cached);
    }
    if (!self || !run.isCurrent())
        co_return;
    // The ratio maps device pixels back to widget units, so the 600 pixel wide image covers 400
    // units when painted at the origin.
    cached.setDevicePixelRatio(self->devicePixelRatioF());
    self->m_drawing = cached;
    self->update();
    emit self->drawn();
}

void SVGPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (!m_drawing.isNull())
        painter.drawImage(QPointF(0, 0), m_drawing);
}

SVGAssetPreview::SVGAssetPreview(PreviewService &previews, QString path, QWidget *parent)
    : QWidget(parent), m_previews(previews), m_path(std::move(path))
{
}

QString SVGAssetPreview::loadSource(const QString &path, const CancellationToken &token)
{
    const QByteArray bytes = BackgroundFileIO::read(QUrl::fromLocalFile(path), kMaximumBytes, token);
    // Stateless decoding reports a multi-byte sequence cut off at the end of the file as an error,
    // where a stateful decoder would hold it back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || ClipLogic::classify(text) != ClipKind::svg)
        throw FileError(FileError::Code::fileReadCorruptFile);
    return text;
}

// While hidden, only the path is stored; showEvent then loads it.
void SVGAssetPreview::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    if (isVisible())
        m_task.start(m_path, [this](KeyedViewTask::Run run) { return load(this, &m_previews, m_path, std::move(run)); });
}

void SVGAssetPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_task.start(m_path, [this](KeyedViewTask::Run run) { return load(this, &m_previews, m_path, std::move(run)); });
}

// Emits even when the state is the same as before, so listeners may hear loading twice in a row.
void SVGAssetPreview::setState(State state)
{
    m_state = state;
    update();
    emit stateChanged(state);
}

QCoro::Task<void> SVGAssetPreview::load(QPointer<SVGAssetPreview> self, PreviewService *previews, QString path,
                                         KeyedViewTask::Run run)
{
    // The old child is removed before loading is announced. The pointer is cleared at once, since
    // deleteLater leaves the object alive for a while and resizeEvent must not use it.
    if (self->m_preview) {
        self->m_preview->deleteLater();
        self->m_preview = nullptr;
    }
    self->setState(State::loading);
    QString source;
    bool failed = false;
    try {
        QCoro::Task<QString> reading = previews->run(run.token(), [path](const CancellationToken &token) {
            return loadSource(path, token);
        });
        source = co_await reading;
    } catch (const Cancelled &) {
        co_return;
    } catch (...) {
        failed = true;
    }
    if (!self || !run.isCurrent())
        co_return;
    if (failed) {
        self->setState(State::unavailable);
        co_return;
    }
    self->m_preview = new SVGPreview(*previews, std::move(source), self);
    self->m_preview->setGeometry(self->rect());
    // A child added to a widget that is already visible stays hidden until shown. The state
    // changes last, so a listener finds preview() set.
    self->m_preview->show();
    self->setState(State::shown);
}

void SVGAssetPreview::resizeEvent(QResizeEvent *)
{
    if (m_preview)
        m_preview->setGeometry(rect());
}

void SVGAssetPreview::paintEvent(QPaintEvent *)
{
    // Once shown, the child covers the whole area and paints its own background.
    if (m_state == State::shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor secondary = ui::Theme::secondary(scheme);
    if (m_state == State::unavailable) {
        QFont font = this->font();
        font.setPixelSize(12);
        painter.setFont(font);
        const QString label = QStringLiteral("SVG preview unavailable");
        const int textWidth = painter.fontMetrics().horizontalAdvance(label);
        // Icon 14, gap 6, then the text, centred as one group. With a width of 300 and text 160
        // wide, the total is 180, so the icon starts at 60 and the text at 80.
        const int total = 14 + 6 + textWidth;
        const int x = (width() - total) / 2;
        const int y = height() / 2;
        painter.drawPixmap(QPoint(x, y - 7), ui::Symbols::pixmap(QStringLiteral("doc"), 14, secondary, devicePixelRatioF()));
        painter.setPen(secondary);
        painter.drawText(QRect(x + 20, y - 10, textWidth + 2, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
        return;
    }
    painter.setPen(QPen(secondary, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree, so this is a three-quarter ring. It is a
    // still picture; no timer turns it.
    painter.drawArc(QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), 0, 270 * 16);
}

} // namespace ondrel
