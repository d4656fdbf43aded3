#include "ClipDragSource.h"

#include "ClipMimeData.h"
#include "store/ClipStore.h"
#include "util/Errors.h"
#include "util/Text.h"

#include <QDrag>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace ondrel {

namespace {

constexpr const char *kHandedOver = "ondrel-drag-handed-over";

} // namespace

ClipDragSource::ClipDragSource(ClipStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_starter(defaultStarter())
{
}

void ClipDragSource::setDragStarter(DragStarter starter) { m_starter = starter ? std::move(starter) : defaultStarter(); }

ClipDragSource::DragStarter ClipDragSource::defaultStarter()
{
    // Modifier keys never change what is offered: a drag of clips always copies.
    return [](QDrag &drag) {
        // The drag is a child of the view it started from, and the nested loop of exec may
        // delete that view (a card recycled or a window closed meanwhile), and the drag with it.
        const QPointer<QDrag> alive(&drag);
        drag.exec(Qt::CopyAction, Qt::CopyAction);
        // The receiver reads the data after the drop, when exec has returned: the drag system
        // keeps the drag (and its data) until then and deletes it itself.
        if (alive)
            alive->setProperty(kHandedOver, true);
    };
}

bool ClipDragSource::start(QWidget *source, const QList<Clip> &clips, const QUuid &primary)
{
    if (!source)
        return false;
    std::unique_ptr<ClipMimeData> data;
    try {
        data = ClipMimeData::build(clips, primary, m_store.directory());
    } catch (const Error &error) {
        m_store.setError(kErrorPrefix + error.description());
        return false;
    }
    const int items = data->itemCount();
    const QString label = badgeLabel(data->clips(), items);
    QList<QUuid> ids;
    for (const Clip &clip : data->clips())
        ids.append(clip.id);

    QPointer<QDrag> drag = new QDrag(source);
    drag->setPixmap(badge(label, items, source->palette(), source->devicePixelRatioF()));
    drag->setHotSpot(QPoint(0, 0));
    drag->setMimeData(data.release());
    emit dragStarted(ids);
    // A copy: the nested loop of a drag may delete this source along with its view.
    const DragStarter starter = m_starter;
    starter(*drag);
    // A drag the starter only looked at is ours to delete; one handed to the drag system is not
    // (deleting it would take its data away from a receiver still reading it).
    if (drag && !drag->property(kHandedOver).toBool())
        drag->deleteLater();
    return true;
}

QString ClipDragSource::badgeLabel(const QList<Clip> &clips, int itemCount)
{
    const QString label = clips.size() == 1
                              ? clips.first().title
                              : QString::number(clips.size()) + QStringLiteral(" clips · ") + QString::number(itemCount)
                                    + QStringLiteral(" items");
    return text::leftGraphemes(label, kLabelLength);
}

QPixmap ClipDragSource::badge(const QString &label, int itemCount, const QPalette &palette, qreal pixelRatio)
{
    const int depth = std::min(std::max(itemCount, 1) - 1, kBadgeSteps);
    const QSize size(kBadgeWidth + kBadgeStep * depth, kBadgeHeight + kBadgeStep * depth);
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor plate = palette.color(QPalette::Active, QPalette::Button);
    QColor edge = palette.color(QPalette::Active, QPalette::Mid);
    // The plates further back first, the front one (with the text) last.
    for (int i = depth; i >= 0; --i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(kBadgeStep * i, kBadgeStep * i, kBadgeWidth, kBadgeHeight).adjusted(0.5, 0.5, -0.5, -0.5),
                            9, 9);
        p.fillPath(path, plate);
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
    }
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(palette.color(QPalette::Active, QPalette::ButtonText));
    const QFontMetrics metrics(font);
    // The text's top at 13 from the plate's top, as far as the plate's right padding.
    p.drawText(QRect(12, 13, kBadgeWidth - 24, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               metrics.elidedText(label, Qt::ElideNone, kBadgeWidth - 24));
    p.end();
    return pixmap;
}

} // namespace ondrel
