/*
 * Shows one clip as a row whose parts are made once in the constructor and refilled by each
 * bind(). bind() passes the clip to adopt(), fills the parts from m_clip and then calls
 * layoutParts(), since badges, shortcut and source name change how much room is left.
 * layoutParts() works inwards from the right edge and gives the title the remainder. restyle()
 * renews only the colours, and paintEvent() draws only the background.
 */
#include "ClipRowWidget.h"

#include "ClipDragHandle.h"
#include "ClipPresentation.h"
#include "ElidedLabel.h"
#include "SourceAppIcon.h"
#include "SymbolButton.h"
#include "hotkeys/ShortcutText.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/Theme.h"
#include "util/Uuid.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>

namespace ondrel {

namespace {

constexpr int kSourceMaxWidth = 160;

using ui::pixelFont;

using ui::setTextColor;

} // namespace

ClipRowWidget::ClipRowWidget(const ClipPresentation &presentation, QWidget *parent)
    : ClipItemWidget(presentation, parent),
      m_icon(new SourceAppIcon(QSize(24, 24), 14, this)),
      m_title(new ElidedLabel(this)),
      m_pinBadge(new SymbolView(QSize(12, 12), 10, this)),
      m_favoriteBadge(new SymbolView(QSize(12, 12), 10, this)),
      m_shortcut(new QLabel(this)),
      m_source(new ElidedLabel(this)),
      m_drag(new ClipDragHandle(QSize(20, 20), 10, this)),
      m_copy(new SymbolButton(QSize(24, 24), 14, this))
{
    m_title->setFont(pixelFont(font(), 13));
    m_source->setFont(pixelFont(font(), 11));
    m_shortcut->setTextFormat(Qt::PlainText);
    m_shortcut->setFont(pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10));
    m_pinBadge->setAccessibleName(QStringLiteral("Pinned"));
    m_favoriteBadge->setAccessibleName(QStringLiteral("Favorite"));
    m_pinBadge->setSymbol(QStringLiteral("pin.fill"), ui::Theme::accent());
    m_favoriteBadge->setSymbol(QStringLiteral("star.fill"), ui::Theme::accent());
    // Hidden until bind() shows them, so the first layout keeps no room for them.
    m_pinBadge->hide();
    m_favoriteBadge->hide();
    m_shortcut->hide();
    m_drag->setToolTip(QStringLiteral("Drag selected clips to another app"));
    m_drag->setAccessibleName(m_drag->toolTip());
    m_drag->setRequest(presentation.dragRequested);
    connect(m_copy, &QAbstractButton::clicked, this, &ClipItemWidget::copy);
    // Presses anywhere but on the handle and the copy button are the row's.
    stackBody({m_drag, m_copy});
    restyle();
    // Gives the row its 480 by 52 size first, because layoutParts() reads width() and height().
    resize(sizeHint());
    // Now, not at the first resize event: a hidden widget gets that only when shown.
    layoutParts();
}

ClipRowWidget::~ClipRowWidget() = default;

void ClipRowWidget::bind(ClipRef clip, bool selected)
{
    // Returns before m_clip is dereferenced below.
    if (!clip) {
        unbind();
        return;
    }
    // The clip is moved away here, so everything after this reads m_clip instead.
    const bool selectionChanged = adopt(std::move(clip), selected, QStringLiteral("list-clip-"));
    const Clip &c = *m_clip;
    m_icon->setSource(c.sourceBundleID, clipkind::icon(c.kind));
    m_title->setFullText(c.title);
    m_pinBadge->setVisible(c.pinned);
    m_favoriteBadge->setVisible(c.favorite);
    if (c.customShortcut && c.customShortcut->enabled) {
        m_shortcut->setText(ShortcutText::label(*c.customShortcut));
        m_shortcut->show();
    } else {
        // Cleared as well as hidden, so a reused row keeps no shortcut text of an earlier clip.
        m_shortcut->clear();
        m_shortcut->hide();
    }
    m_source->setFullText(c.source);
    m_drag->setClip(c.id);
    const QString copyName = QStringLiteral("Copy ") + c.title;
    m_copy->setLook(QStringLiteral("doc.on.doc"), ui::Theme::secondary(this), copyName);
    layoutParts();
    // The background depends on the clip only through m_selected, so a bind with the same
    // selection needs no repaint of the row itself.
    if (selectionChanged) {
        update();
        announceSelection();
    }
}

// Empties the row for reuse and lets go of the clip. No layout runs here; the next bind() places
// the parts again.
void ClipRowWidget::unbind()
{
    m_clip.reset();
    m_id = QUuid();
    m_selected = false;
    setObjectName(QString());
    setAccessibleName(QString());
    m_icon->setSource(QString(), QString());
    m_title->setFullText(QString());
    m_pinBadge->hide();
    m_favoriteBadge->hide();
    m_shortcut->clear();
    m_shortcut->hide();
    m_source->setFullText(QString());
    m_drag->setClip(QUuid());
    update();
}

void ClipRowWidget::restyle()
{
    const QColor secondary = ui::Theme::secondary(this);
    setTextColor(m_title, ui::Theme::primary(this));
    setTextColor(m_source, secondary);
    setTextColor(m_shortcut, secondary);
    m_drag->setSymbol(QStringLiteral("arrow.up.left.and.arrow.down.right"), secondary);
    // Passes the button's present tooltip back as its name, so a change of colours works without a
    // bound clip.
    m_copy->setLook(QStringLiteral("doc.on.doc"), secondary, m_copy->toolTip());
}

void ClipRowWidget::layoutParts()
{
    body()->setGeometry(rect());
    const int h = height();
    const auto centre = [h](QWidget *widget, int x) { widget->move(x, (h - widget->height()) / 2); };
    // right is the left edge of the last part placed. At width 480, with a 24 pixel button and a
    // 20 pixel handle, it goes 466, 442, 410; a 100 pixel source name then starts at 298.
    int right = width() - kPadding;
    right -= m_copy->width();
    centre(m_copy, right);
    right -= kSpacing + m_drag->width();
    centre(m_drag, right);
    // A longer name is cut by the label. An empty one still takes one pixel and its spacing, as
    // naturalWidth() adds 1.
    const int sourceWidth = qMin(m_source->naturalWidth(), kSourceMaxWidth);
    right -= kSpacing + sourceWidth;
    m_source->setGeometry(right, 0, sourceWidth, h);
    // isVisibleTo() tells whether the part would show along with the row. isVisible() is false
    // while the row itself is hidden, and a layout done then would leave no room.
    if (m_shortcut->isVisibleTo(this)) {
        const int shortcutWidth = m_shortcut->sizeHint().width();
        right -= kSpacing + shortcutWidth;
        m_shortcut->setGeometry(right, 0, shortcutWidth, h);
    }
    // Placed from right to left, so the pin stands to the left of the star.
    for (SymbolView *badge : {m_favoriteBadge, m_pinBadge})
        if (badge->isVisibleTo(this)) {
            right -= kSpacing + badge->width();
            centre(badge, right);
        }
    int x = kPadding;
    centre(m_icon, x);
    x += m_icon->width() + kSpacing;
    // With no badges or shortcut, a 24 pixel icon and right at 298, the title starts at 50 and
    // gets 236 pixels. In a row too narrow for its parts the width stops at 0.
    m_title->setGeometry(x, 0, qMax(0, right - kSpacing - x), h);
}

void ClipRowWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    painter.fillRect(rect(), m_selected ? ui::Theme::withOpacity(ui::Theme::accent(), 0.22)
                                        : ui::Theme::withOpacity(ui::Theme::surface(scheme), 0.5));
}

} // namespace ondrel
