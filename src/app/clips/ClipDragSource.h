#pragma once

#include "model/Models.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QUuid>

#include <functional>

class QDrag;
class QPalette;
class QWidget;

namespace ondrel {

class ClipMimeData;
class ClipStore;

// Starts drags of clips out of a view: builds the drag data, draws the badge and hands the drag
// to the starter. A drag that cannot be built leaves "Couldn’t drag these clips. " and the
// reason in the store's error line and starts nothing.
class ClipDragSource : public QObject {
    Q_OBJECT
public:
    // Runs a prepared drag. The default runs QDrag::exec, whose nested event loop lasts until
    // the drop, and leaves the drag to the drag system, which deletes it once the receiver has
    // read the data; tests record the drag instead, and it is deleted afterwards.
    using DragStarter = std::function<void(QDrag &drag)>;

    static inline const QString kErrorPrefix = QStringLiteral("Couldn’t drag these clips. ");

    // The badge: a rounded plate of 170 × 42 with the label, stacked up to six deep by 3 pixels
    // per further item.
    static constexpr int kBadgeWidth = 170;
    static constexpr int kBadgeHeight = 42;
    static constexpr int kBadgeStep = 3;
    static constexpr int kBadgeSteps = 5;
    static constexpr int kLabelLength = 25;

    explicit ClipDragSource(ClipStore &store, QObject *parent = nullptr);

    void setDragStarter(DragStarter starter);
    static DragStarter defaultStarter();

    // Drags `clips` from `source`, the pointer on `primary`. False when nothing was dragged
    // (the reason, if any, is in the store's error line).
    bool start(QWidget *source, const QList<Clip> &clips, const QUuid &primary);

    // The badge's text: the title of a single clip; else "3 clips · 7 items". At most 25
    // characters.
    static QString badgeLabel(const QList<Clip> &clips, int itemCount);
    static QPixmap badge(const QString &label, int itemCount, const QPalette &palette, qreal pixelRatio);

signals:
    // A drag was handed to the starter.
    void dragStarted(const QList<QUuid> &ids);

private:
    ClipStore &m_store;
    DragStarter m_starter;
};

} // namespace ondrel
