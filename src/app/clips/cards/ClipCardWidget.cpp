/*
 * Shows one clip as a card and keeps the card in step with a clip record that is swapped many
 * times over the widget's life. bind() fills the child parts from the record, takes the age from
 * the clock and the collection from the store, and layoutParts() then places the parts by hand,
 * since text widths decide whether the footer fits on one row. The parts must hold their new texts
 * before that. A shared ticker refreshes the age between binds; the toggles write to the store and
 * bind the card again from the record it returns.
 */
#include "ClipCardWidget.h"

#include "ClipContent.h"
#include "ClipDragHandle.h"
#include "ClipMetadataLine.h"
#include "ClipPresentation.h"
#include "ElidedLabel.h"
#include "RelativeTime.h"
#include "RoundedFrame.h"
#include "SourceAppIcon.h"
#include "SymbolButton.h"
#include "hotkeys/ShortcutText.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"
#include "ui/Theme.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>

namespace ondrel {

namespace {

constexpr int kFooterHeight = 18;
constexpr int kFooterSpacing = 7;
constexpr int kFooterRowSpacing = 4;
constexpr int kStackedFooterSpacing = 4;
constexpr int kStackSpacing = 12;
constexpr int kMetadataHeight = 13;
constexpr int kBadgeInset = 8;
constexpr int kDotInset = 6;
constexpr int kDotFrame = 9;

using ui::pixelFont;

using ui::setTextColor;

} // namespace

ShortcutBadge::ShortcutBadge(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFont(pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 9));
    setToolTip(QStringLiteral("Paste with this shortcut"));
}

void ShortcutBadge::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(QStringLiteral("Shortcut ") + text);
    // The badge resizes itself here but does not move. Its right-aligned position depends on the
    // new width, so layoutParts() has to run afterwards, as it does in bind().
    resize(sizeHint());
    update();
}

QSize ShortcutBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 12, metrics.height() + 8};
}

void ShortcutBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Theme::withOpacity(ui::Theme::sidebar(scheme), 0.9));
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(ui::Theme::primary(scheme));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

CollectionDot::CollectionDot(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kDotFrame, kDotFrame);
}

void CollectionDot::setCollection(const QString &name, const QColor &color)
{
    // The tooltip is where the name is kept, and name() reads it back, so comparing with it is
    // enough to skip an unchanged name. The colour starts out invalid, so the first valid one
    // triggers a repaint.
    if (toolTip() != name) {
        setToolTip(name);
        setAccessibleName(QStringLiteral("Collection ") + name);
    }
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void CollectionDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // Centres the dot in its frame: (9 - 5) / 2 = 2 pixels of clear space on each side, which
    // layoutParts() takes off again when it places the dot.
    const qreal offset = (kDotFrame - kDiameter) / 2.0;
    painter.drawEllipse(QRectF(offset, offset, kDiameter, kDiameter));
}

ClipCardWidget::ClipCardWidget(const ClipPresentation &presentation, QWidget *parent)
    : ClipItemWidget(presentation, parent),
      m_content(new ClipContent(presentation.store, presentation.previews, this)),
      m_metadata(new ClipMetadataLine(this)),
      m_icon(new SourceAppIcon(QSize(15, 15), 12, this)),
      m_source(new ElidedLabel(this)),
      m_separator(new QLabel(QStringLiteral("·"), this)),
      m_time(new ElidedLabel(this)),
      m_pin(new SymbolButton(QSize(18, 18), 12, this)),
      m_favorite(new SymbolButton(QSize(18, 18), 12, this)),
      m_drag(new ClipDragHandle(QSize(16, 18), 10, this)),
      m_badge(new ShortcutBadge(this)),
      m_dot(new CollectionDot(this))
{
    setAttribute(Qt::WA_Hover, false);
    const QFont footer = pixelFont(font(), 11);
    m_source->setFont(footer);
    m_separator->setFont(footer);
    m_separator->setTextFormat(Qt::PlainText);
    m_time->setFont(footer);
    m_metadata->setFont(pixelFont(font(), 10));
    m_metadata->setVisible(!presentation.compact);
    m_drag->setToolTip(QStringLiteral("Drag clips to another app"));
    m_drag->setAccessibleName(m_drag->toolTip());
    m_drag->setRequest(presentation.dragRequested);
    m_badge->hide();
    m_dot->hide();
    connect(m_pin, &QAbstractButton::clicked, this, &ClipCardWidget::togglePin);
    connect(m_favorite, &QAbstractButton::clicked, this, &ClipCardWidget::toggleFavorite);
    // The card is the context object, so the connection ends with it. A hidden or empty card skips
    // the tick, while bind() sets the age whether or not the card is visible.
    connect(&RelativeTimeTicker::shared(), &RelativeTimeTicker::ticked, this, [this] {
        if (m_clip && isVisible())
            updateTime();
    });
    // Presses anywhere but on the toggles, the handle and the controls the content draws (a
    // link's preview button, a combined clip's scrolling column) are the card's.
    stackBody({m_pin, m_favorite, m_drag}, {m_content, m_badge, m_dot});
    restyle();
    resize(sizeHint());
    // Now, not at the first resize event: a hidden widget gets that only when shown.
    layoutParts();
}

ClipCardWidget::~ClipCardWidget() = default;

bool ClipCardWidget::isCompact() const { return m_presentation.compact; }

int ClipCardWidget::padding() const { return isCompact() ? kCompactPadding : kPadding; }

QSize ClipCardWidget::sizeHint() const
{
    return {280, isCompact() ? kCompactHeight : kHeight};
}

QStringList ClipCardWidget::accessibleActions() const
{
    QStringList names = ClipItemWidget::accessibleActions();
    // Position 1 puts copying second, so the base class's list must not be empty.
    if (!isCompact())
        names.insert(1, kCopyAction);
    return names;
}

void ClipCardWidget::bind(ClipRef clip, bool selected)
{
    if (!clip) {
        unbind();
        return;
    }
    // Records never change: the same one again (the card kept while its clip stays listed, or
    // bound again after a change elsewhere) needs only what comes from outside the record.
    const bool sameRecord = clip == m_clip;
    // The comparison above has to come first: adopt() takes the record over, and m_clip holds the
    // new one from here on.
    const bool selectionChanged = adopt(std::move(clip), selected, QStringLiteral("clip-"));
    const Clip &c = *m_clip;
    if (!sameRecord) {
        m_content->setClip(m_clip);
        if (!isCompact()) {
            m_metadata->bind(c);
            if (m_presentation.previews)
                m_presentation.previews->loadDetails(*m_metadata, c);
        }
        m_icon->setSource(c.sourceBundleID, clipkind::icon(c.kind));
        m_source->setFullText(c.source);
        updateToggles();
        m_drag->setClip(c.id);

        if (c.customShortcut && c.customShortcut->enabled) {
            m_badge->setText(ShortcutText::label(*c.customShortcut));
            m_badge->show();
        } else {
            m_badge->hide();
        }
    }
    updateTime();

    // Looked up on each bind, even for the same record, because the name and colour belong to the
    // collection and can change while the clip's record stays the same. An identifier that matches
    // no collection hides the dot.
    const ClipCollection *collection = nullptr;
    if (c.collectionID)
        for (const ClipCollection &candidate : m_presentation.store.snapshot().collections)
            if (candidate.id == *c.collectionID) {
                collection = &candidate;
                break;
            }
    if (collection) {
        m_dot->setCollection(collection->name, ui::Theme::colorFromText(collection->color));
        m_dot->show();
    } else {
        m_dot->hide();
    }
    // updateTime() lays out only when the age text changes, while a new source name or badge can
    // need other widths at the same age.
    layoutParts();
    if (selectionChanged) {
        update();
        announceSelection();
    }
}

void ClipCardWidget::unbind()
{
    // Clearing the record also makes a later bind() of the same clip count as new; otherwise it
    // would skip the parts emptied here. The null identifier makes the toggles do nothing while
    // the card is empty.
    m_clip.reset();
    m_id = QUuid();
    m_selected = false;
    setObjectName(QString());
    setAccessibleName(QString());
    m_content->clear();
    if (m_presentation.previews)
        m_presentation.previews->dropDetails(*m_metadata);
    m_metadata->clear();
    m_icon->setSource(QString(), QString());
    m_source->setFullText(QString());
    m_time->setFullText(QString());
    m_drag->setClip(QUuid());
    m_badge->hide();
    m_dot->hide();
    update();
}

void ClipCardWidget::updateTime()
{
    if (!m_clip)
        return;
    const QString text = relativeTime(m_clip->createdAt, Clock::now());
    if (text == m_time->fullText())
        return;
    m_time->setFullText(text);
    // The footer was laid out for the old text: "1 min ago" needs more room than "now".
    layoutParts();
}

void ClipCardWidget::updateToggles()
{
    if (!m_clip)
        return;
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor secondary = ui::Theme::secondary(scheme);
    if (m_clip->pinned)
        m_pin->setLook(QStringLiteral("pin.fill"), ui::Theme::accent(), QStringLiteral("Unpin clip"));
    else
        m_pin->setLook(QStringLiteral("pin"), secondary, QStringLiteral("Pin clip"));
    if (m_clip->favorite)
        m_favorite->setLook(QStringLiteral("star.fill"), ui::Theme::accent(), QStringLiteral("Remove favorite"));
    else
        m_favorite->setLook(QStringLiteral("star"), secondary, QStringLiteral("Add favorite"));
}

void ClipCardWidget::togglePin()
{
    if (m_id.isNull())
        return;
    // A copy, because m_id may name another clip, or none, by the time the store returns. The card
    // binds again only if it still holds this clip and the store still has it.
    const QUuid id = m_id;
    m_presentation.store.togglePin(id);
    // The owner binds the card again when the store publishes; until then show the new state.
    if (m_id == id)
        if (ClipRef ref = m_presentation.store.clipRef(id))
            bind(ref, m_selected);
}

void ClipCardWidget::toggleFavorite()
{
    if (m_id.isNull())
        return;
    const QUuid id = m_id;
    m_presentation.store.toggleFavorite(id);
    if (m_id == id)
        if (ClipRef ref = m_presentation.store.clipRef(id))
            bind(ref, m_selected);
}

void ClipCardWidget::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor secondary = ui::Theme::secondary(scheme);
    setTextColor(m_source, secondary);
    setTextColor(m_time, secondary);
    setTextColor(m_metadata, secondary);
    setTextColor(m_separator, ui::Theme::withOpacity(secondary, 0.5));
    m_drag->setSymbol(QStringLiteral("arrow.up.left.and.arrow.down.right"), secondary);
    updateToggles();
}

int ClipCardWidget::longestTimeWidth() const
{
    // The longest texts the relative time takes, with the widest digits; measured once per font
    // (every card of a view shares one), not at every layout.
    static QHash<QString, int> measured;
    const QFont &font = m_time->font();
    const QString key = font.key();
    if (const auto found = measured.constFind(key); found != measured.constEnd())
        return *found;
    const QFontMetrics metrics(font);
    int widest = 0;
    // A text of relativeTime() wider than these has to be added here, or the stacked footer gives
    // the time too little room and stacksFooter() keeps to one row for too long.
    for (const QString &text : {QStringLiteral("88 min ago"), QStringLiteral("88 hr ago"), QStringLiteral("yesterday"),
                                QStringLiteral("8 days ago"), QStringLiteral("8 wk ago"), QStringLiteral("88 mo ago"),
                                QStringLiteral("88 yr ago")})
        widest = qMax(widest, metrics.horizontalAdvance(text));
    measured.insert(key, widest + 1);
    return widest + 1;
}

int ClipCardWidget::sourceStartWidth() const
{
    // The first character and "…": enough to tell one application from another.
    const QString &source = m_source->fullText();
    // A character outside the basic plane takes two code units, and cutting between them would
    // leave half of it. With no source name, a wide "W" sets the width instead.
    const QString start = source.isEmpty() ? QStringLiteral("W") : source.left(source.at(0).isHighSurrogate() ? 2 : 1);
    return QFontMetrics(m_source->font()).horizontalAdvance(start + QStringLiteral("…")) + 1;
}

bool ClipCardWidget::stacksFooter() const
{
    // On one row with the toggles, the source keeps at least its start beside the separator and
    // the time at its longest; a narrower card (the horizontal shelf's) stacks the footer.
    const int inner = qMax(0, width() - 2 * padding());
    // The three gaps lie between the handle and the star, the star and the pin, and the pin and
    // the text. Those in the next line follow the icon, the source and the separator, matching the
    // one-row branch of layoutParts().
    const int toggles = m_drag->width() + m_favorite->width() + m_pin->width() + 3 * kFooterSpacing;
    const int room = inner - toggles - m_icon->width() - 3 * kFooterSpacing - m_separator->sizeHint().width();
    // The test takes the longest time, not the current one, so the footer does not switch between
    // one row and two as the clip ages. With 130 pixels of room, a longest time of 65 and a source
    // start of 20, 65 pixels are left and one row will do; with 80 of room only 15 are left and
    // the footer stacks.
    return room - longestTimeWidth() < sourceStartWidth();
}

// Works from the bottom up. A grid card 184 pixels high with padding 16 has its footer at 184 - 16
// - 18 = 150; on one row the metadata line starts at 150 - 12 - 13 = 125, and the content runs
// from 16 to 113, which is 97 pixels. Stacking moves the text row up by 18 + 4 = 22, and the
// metadata line and the content's end with it.
void ClipCardWidget::layoutParts()
{
    body()->setGeometry(rect());
    const int pad = padding();
    const int w = width();
    const int h = height();
    const int inner = qMax(0, w - 2 * pad);
    const int footerY = h - pad - kFooterHeight;
    const bool stacked = stacksFooter();
    // Stacked: the icon, the source and the time on a row of their own above the toggles.
    const int textY = stacked ? footerY - kFooterHeight - kFooterRowSpacing : footerY;
    int contentBottom = textY - kStackSpacing;
    if (!isCompact()) {
        const int metadataY = contentBottom - kMetadataHeight;
        m_metadata->setGeometry(pad, metadataY, inner, kMetadataHeight);
        contentBottom = metadataY - kStackSpacing;
    }
    m_content->setGeometry(pad, pad, inner, qMax(0, contentBottom - pad));

    // Footer: from the right, the handle, the star and the pin; from the left, the icon, the
    // source, the separator and the time in what is left.
    int right = pad + inner;
    right -= m_drag->width();
    m_drag->move(right, footerY + (kFooterHeight - m_drag->height()) / 2);
    right -= kFooterSpacing + m_favorite->width();
    m_favorite->move(right, footerY + (kFooterHeight - m_favorite->height()) / 2);
    right -= kFooterSpacing + m_pin->width();
    m_pin->move(right, footerY + (kFooterHeight - m_pin->height()) / 2);

    int x = pad;
    m_icon->move(x, textY + (kFooterHeight - m_icon->height()) / 2);
    if (stacked) {
        // The time as wide as its longest text at the right edge, the source the rest, a little
        // closer together.
        x += m_icon->width() + kStackedFooterSpacing;
        m_separator->hide();
        const int timeWidth = qMin(longestTimeWidth(), qMax(0, pad + inner - x));
        const int timeX = pad + inner - timeWidth;
        m_source->setGeometry(x, textY, qMax(0, timeX - kStackedFooterSpacing - x), kFooterHeight);
        m_time->setGeometry(timeX, textY, timeWidth, kFooterHeight);
    } else {
        x += m_icon->width() + kFooterSpacing;
        m_separator->show();
        const int textRight = right - kFooterSpacing;
        const int separatorWidth = m_separator->sizeHint().width();
        // The time gets its natural width before the source does. With 150 pixels from x to
        // textRight, a time of 50 and a separator of 4, the source may take 150 - 50 - 4 - 14 =
        // 82; one that needs only 60 gets 60, and the separator and the time follow straight after
        // it.
        const int timeWidth = qMin(m_time->naturalWidth(), qMax(0, textRight - x));
        const int sourceSpace = qMax(0, textRight - x - timeWidth - separatorWidth - 2 * kFooterSpacing);
        const int sourceWidth = qMin(m_source->naturalWidth(), sourceSpace);
        m_source->setGeometry(x, textY, sourceWidth, kFooterHeight);
        x += sourceWidth + kFooterSpacing;
        m_separator->setGeometry(x, textY, separatorWidth, kFooterHeight);
        x += separatorWidth + kFooterSpacing;
        m_time->setGeometry(x, textY, qMax(0, qMin(timeWidth, textRight - x)), kFooterHeight);
    }

    m_badge->resize(m_badge->sizeHint());
    m_badge->move(w - kBadgeInset - m_badge->width(), kBadgeInset);
    // Places the painted dot, not its frame, 6 pixels from the left and bottom edges. The frame
    // goes to x = 6 - 2 = 4 and, on a card 184 pixels high, to y = 184 - 6 - 5 - 2 = 171, so the
    // dot spans 173 to 178.
    const int dotOffset = (kDotFrame - CollectionDot::kDiameter) / 2;
    m_dot->move(kDotInset - dotOffset, h - kDotInset - CollectionDot::kDiameter - dotOffset);
}

void ClipCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    drawRoundedFrame(painter, rect(), kRadius, ui::Theme::withOpacity(ui::Theme::surface(scheme), 0.66),
                     m_selected ? ui::Theme::accent() : ui::Theme::border(scheme), m_selected ? 2 : 1);
}

} // namespace ondrel
