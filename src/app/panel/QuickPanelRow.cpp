/*
 * Fills pooled result rows with clips and places their parts by hand, without a Qt layout. The
 * factory creates rows, binds each to a clip looked up by id in the store, and unbinds it on
 * recycling. Binding sets the contents first and the geometry after, because the labels' width
 * depends on whether the pin shows.
 */
#include "QuickPanelRow.h"

#include "clips/cards/ClipDragHandle.h"
#include "clips/cards/ElidedLabel.h"
#include "clips/cards/SymbolButton.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"
#include "ui/Theme.h"
#include "util/Uuid.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ondrel {

using ui::pixelFont;

QuickPanelRow::QuickPanelRow(const ClipPresentation &presentation, QWidget *parent)
    : ClipItemWidget(presentation, parent),
      m_kind(new SymbolView(QSize(25, 25), 15, this)),
      m_title(new ElidedLabel(this)),
      m_source(new ElidedLabel(this)),
      m_pin(new SymbolView(QSize(12, 12), 10, this)),
      m_drag(new ClipDragHandle(QSize(24, 24), 11, this))
{
    m_title->setFont(pixelFont(font(), 13, QFont::Medium));
    m_source->setFont(pixelFont(font(), 10));
    m_pin->setAccessibleName(QStringLiteral("Pinned"));
    m_pin->setSymbol(QStringLiteral("pin.fill"), ui::Theme::accent());
    m_pin->hide();
    m_drag->setToolTip(QStringLiteral("Drag this clip and its files"));
    // The handle drags its own clip only, and a press released on it does nothing.
    m_drag->setRequest(presentation.dragRequested);
    restyle();
    // Sized before the first layout, since layoutParts() works from rect().
    resize(sizeHint());
    layoutParts();
}

void QuickPanelRow::bind(ClipRef clip, bool selected)
{
    if (!clip) {
        unbind();
        return;
    }
    // The argument is moved away here, so everything below reads the clip from m_clip.
    const bool selectionChanged = adopt(std::move(clip), selected, QStringLiteral("panel-clip-"));
    const Clip &c = *m_clip;
    m_kind->setSymbol(clipkind::icon(c.kind), ui::Theme::accent());
    m_title->setFullText(c.title);
    m_source->setFullText(c.source);
    m_pin->setVisible(c.pinned);
    m_drag->setClip(c.id);
    layoutParts();
    if (selectionChanged)
        update();
}

// Drops the clip reference and empties the texts and the handle's id, so a pooled row holds on to
// no clip. Geometry is left alone; the next bind() lays the row out again.
void QuickPanelRow::unbind()
{
    m_clip.reset();
    m_id = QUuid();
    m_title->setFullText(QString());
    m_source->setFullText(QString());
    m_pin->hide();
    m_drag->setClip(QUuid());
}

void QuickPanelRow::layoutParts()
{
    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    int left = inner.left();
    int right = inner.right() + 1;
    m_kind->setGeometry(left, inner.center().y() - 12, 25, 25);
    left += 25 + kSpacing;
    m_drag->setGeometry(right - 24, inner.center().y() - 12, 24, 24);
    right -= 24 + kSpacing;
    // isVisibleTo() answers for the pin itself even while the row is still hidden, as it is during
    // construction; isVisible() would be false then.
    if (m_pin->isVisibleTo(this)) {
        m_pin->setGeometry(right - 12, inner.center().y() - 6, 12, 12);
        right -= 12 + kSpacing;
    }
    // At 480 by 58 the texts start at 50 and end at 431, so they get 381 pixels, or 356 with the
    // pin. A very narrow row gives 0 rather than a negative width.
    const int width = std::max(0, right - left);
    const int titleHeight = 17;
    const int sourceHeight = 13;
    const int top = inner.center().y() - (titleHeight + 4 + sourceHeight) / 2;
    m_title->setGeometry(left, top, width, titleHeight);
    m_source->setGeometry(left, top + titleHeight + 4, width, sourceHeight);
}

void QuickPanelRow::restyle()
{
    ui::setTextColor(m_title, ui::Theme::primary(this));
    ui::setTextColor(m_source, ui::Theme::secondary(this));
    m_drag->setSymbol(QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), ui::Theme::secondary(this));
    update();
}

void QuickPanelRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, m_selected ? ui::Theme::withOpacity(ui::Theme::accent(), 0.2) : ui::Theme::surface(this));
}

QWidget *QuickPanelRowFactory::createItem(QWidget *parent)
{
    return new QuickPanelRow(m_presentation, parent);
}

void QuickPanelRowFactory::bindItem(QWidget *item, const QUuid &id, bool selected, bool)
{
    // The cast relies on items coming from createItem(). A null reference from the store ends in
    // unbind().
    static_cast<QuickPanelRow *>(item)->bind(m_presentation.store.clipRef(id), selected);
}

void QuickPanelRowFactory::recycleItem(QWidget *item)
{
    static_cast<QuickPanelRow *>(item)->unbind();
}

} // namespace ondrel
