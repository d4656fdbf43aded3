/*
 * Draws a clip's tile and loads its picture while the tile is visible. Showing it starts a keyed
 * run with a fresh request identifier; load checks the file, awaits the thumbnail and stores it
 * only if the view, the run and the identifier still match. setImage keeps the full image and has
 * rescale derive the pixmap that paintEvent draws, with the symbol, progress ring and play badge
 * depending on m_image and m_loading. Hiding the tile aborts the run.
 */
#include "MediaThumbnail.h"

#include "PreviewService.h"
#include "image/ImageDecoding.h"
#include "model/ClipKind.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ondrel {

MediaThumbnail::MediaThumbnail(PreviewService &previews, const Clip &clip, bool fill, QWidget *parent)
    : QWidget(parent), m_previews(previews), m_id(clip.id), m_kind(clip.kind), m_paths(clip.assetPaths), m_fill(fill),
      m_requestID(QUuid::createUuid()), m_spinner(new QVariantAnimation(this))
{
    setAccessibleName(clipkind::label(clip.kind) + QStringLiteral(" preview: ") + clip.title);
    m_spinner->setStartValue(0);
    m_spinner->setEndValue(360);
    m_spinner->setDuration(900);
    m_spinner->setLoopCount(-1);
    // The animation's value is the ring's angle, one turn in 900 ms without end; each step only
    // asks for a repaint, and paintEvent reads the value.
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

MediaThumbnail::~MediaThumbnail() = default;

QString MediaThumbnail::loadKey() const
{
    return m_id.toString(QUuid::WithoutBraces).toUpper() + QString::fromLatin1(clipkind::rawValue(m_kind)) + m_paths.join(QString());
}

void MediaThumbnail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_task.start(loadKey(), [this](KeyedViewTask::Run run) {
        // A new run: the placeholder until its picture arrives.
        setImage(QImage());
        // A fresh identifier for each run, so that a load still under way for an earlier one no
        // longer matches and cannot set its picture.
        m_requestID = QUuid::createUuid();
        update();
        return load(this, &m_previews, m_paths, m_kind, m_requestID, std::move(run));
    });
}

void MediaThumbnail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing more is loaded for a tile out of sight; shown again, it starts over (from the cache).
    m_task.abort();
    // load leaves the view alone once its run is no longer current, so the progress state has to
    // be ended here.
    setLoading(false);
}

QCoro::Task<void> MediaThumbnail::load(QPointer<MediaThumbnail> self, PreviewService *previews, QStringList paths,
                                        ClipKind kind, QUuid request, KeyedViewTask::Run run)
{
    // A run that stops before loading ends any loading state a run it replaced left behind.
    auto stopEarly = [&] {
        if (self && run.isCurrent() && self->m_requestID == request) {
            self->setLoading(false);
            emit self->loaded();
        }
    };
    if (paths.isEmpty()) {
        stopEarly();
        co_return;
    }
    const QString path = previews->assetPath(paths.first());
    // A path that does not resolve, or a file that gives no stamp, ends the run with the
    // placeholder and without a thumbnail request.
    if (path.isEmpty() || !FileStamp::of(path)) {
        stopEarly();
        co_return;
    }
    // A picture in the cache shows at once, without the progress indicator.
    self->setLoading(true);
    QCoro::Task<QImage> loading = previews->loadThumbnail(path, kind, run.token());
    QImage image = co_await loading;
    // Tested in this order because self may be null after the wait, and the identifier is read
    // through it.
    if (!self || !run.isCurrent() || self->m_requestID != request)
        co_return;
    // The image may be null when no thumbnail came; the tile then goes on showing the kind's
    // symbol.
    self->setImage(image);
    self->setLoading(false);
    self->update();
    emit self->loaded();
}

void MediaThumbnail::setImage(const QImage &image)
{
    m_image = image;
    rescale();
    update();
}

void MediaThumbnail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rescale();
}

void MediaThumbnail::rescale()
{
    // Cleared first, so that a tile without an image or without an area keeps no pixmap of an
    // earlier size.
    m_scaled = QPixmap();
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    const QImage scaled =
        ImageDecoding::scaled(m_image, target, m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    m_scaled = QPixmap::fromImage(scaled);
    m_scaled.setDevicePixelRatio(ratio);
}

void MediaThumbnail::setLoading(bool loading)
{
    // Without this check a repeated call would start the running animation again.
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading)
        m_spinner->start();
    else
        m_spinner->stop();
    update();
}

void MediaThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    // An unset property reads as 0, which gives square corners. The clip path made from it bounds
    // everything painted below, the background included.
    const qreal radius = property("cornerRadius").toReal();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(rect(), ui::Theme::surface(scheme));

    if (!m_scaled.isNull()) {
        const QSizeF shown = m_scaled.deviceIndependentSize();
        // Centres the pixmap: one shown at 100 x 75 in a tile of 100 x 100 starts at 12.5 from the
        // top. One larger than the tile gets a negative offset, and the clip path cuts the
        // overhang.
        painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), m_scaled);
    } else if (m_image.isNull()) {
        const QPixmap symbol = ui::Symbols::pixmap(clipkind::icon(m_kind), 32, ui::Theme::secondary(scheme),
                                                   devicePixelRatioF(), ui::Symbols::Weight::light);
        painter.drawPixmap(QPoint((width() - 32) / 2, (height() - 32) / 2), symbol);
    }

    if (m_loading) {
        // A small indeterminate ring.
        const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
        painter.setPen(QPen(ui::Theme::secondary(scheme), 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the minus sign turns
        // the ring clockwise. At value 90 the arc starts at -1440, the bottom of the ring, and
        // spans 4320, three quarters of the circle.
        painter.drawArc(ring, -m_spinner->currentValue().toInt() * 16, 270 * 16);
    }

    if (showsPlayBadge()) {
        const int side = 28;
        const QPoint at((width() - side) / 2, (height() - side) / 2);
        // A soft shadow under the badge.
        for (int i = 4; i > 0; --i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 18));
            // The four faint discs reach 4, 3, 2 and 1 units beyond the badge. They overlap, so
            // the shade is strongest next to it and fades outwards.
            painter.drawEllipse(QRectF(at, QSizeF(side, side)).adjusted(-i, -i, i, i));
        }
        painter.drawPixmap(at, ui::Symbols::pixmap(QStringLiteral("play.circle.fill"), side, Qt::white, devicePixelRatioF()));
    }
}

} // namespace ondrel
