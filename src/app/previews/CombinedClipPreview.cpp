/*
 * Lays out a combined clip's parts and attachments as one scrolling column, with widgets only for
 * the rows near the viewport. setClip turns the clip into projection items, rebuild matches them
 * with the previous rows, and layoutRows places them; scrolling, resizing, a font change or a
 * row's new state all lead back to layoutRows. A text row is complete when constructed, while an
 * attachment row first checks its file on the pool and then reports through stateChanged, which
 * gets it measured again. Positions are sums of the heights in m_rows, estimated until a widget is
 * measured, so heights must be settled before tops. Rows read the preview's metrics and clip
 * through a reference and must not call it once it is going away.
 */
#include "CombinedClipPreview.h"

#include "MediaBackend.h"
#include "MediaThumbnail.h"
#include "PreviewService.h"
#include "SVGPreview.h"
#include "VideoPreview.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"
#include "ui/DesktopFiles.h"
#include "ui/PaletteChange.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace ondrel {

namespace {

using ui::pixelFont;

// Gap between a picture, drawing or player and the file name below it. estimate, heightFor and
// placeChildren each count it and have to agree.
constexpr int kMediaSpacing = 6;
constexpr int kFileRowSpacing = 8;
// Added above and below the name in rows of kind file only, which have no media; estimate,
// heightFor and placeChildren share it.
constexpr int kFilePadding = 8;
constexpr int kButtonPixels = 11;

// Builds a widget mask. The curve is flattened and rounded to whole-pixel points, because a mask
// is a region of pixels and its edge is not smoothed.
QRegion roundedRegion(const QSize &size, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

QString fileName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole string.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString shownText(const QString &text)
{
    if (text.size() <= CombinedClipPreview::kMaxShownCharacters)
        return text;
    QString cut = text.left(CombinedClipPreview::kMaxShownCharacters);
    // The cut may fall between the two halves of a surrogate pair. If code unit 9,999 is a high
    // surrogate it goes too, leaving 9,999 units and the "…" instead of half a character.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QChar(0x2026);
}

// A file's name on one line, cut in the middle when it does not fit.
class MiddleElidedName final : public QWidget {
public:
    MiddleElidedName(QString name, QWidget *parent) : QWidget(parent), m_name(std::move(name))
    {
        setObjectName(QStringLiteral("combined-file-name"));
        setAccessibleName(m_name);
    }
    const QString &name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(ui::Theme::primary(this));
        painter.setFont(font());
        // Elided at paint time from the present width, so a resize needs no stored short form and
        // name() stays complete.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_name, Qt::ElideMiddle, width()));
    }

private:
    QString m_name;
};

} // namespace

const QString CombinedClipPreview::kTooLarge = QStringLiteral("This combined clip is too large to preview safely.");
const QString CombinedClipPreview::kNoContent = QStringLiteral("This combined clip has no content.");

// The values are positional, in the order of Metrics' fields. A card has spacing 8, inset 4, text
// of 12 pixels, 3 lines, no selection, media 80 high, no player, file names of 10 pixels and no
// open button. A new field in the struct has to be added at the same place in each list.
CombinedClipPreview::Metrics CombinedClipPreview::metrics(Surface surface)
{
    switch (surface) {
    case Surface::card:
        return {8, 4, 12, 3, false, 80, false, 10, false};
    case Surface::shelf:
        return {14, 12, 14, 0, true, 130, true, 12, true};
    case Surface::library:
        // The library's sizes are returned after the switch, so a value outside the enum gets them
        // as well.
        break;
    }
    return {14, 12, 14, 0, true, 220, true, 12, true};
}

CombinedClipPreview::CombinedClipPreview(PreviewService &previews, const Clip &clip, Surface surface, QWidget *parent)
    : QScrollArea(parent), m_previews(previews), m_surface(surface), m_metrics(metrics(surface)),
      m_column(new QWidget), m_message(new QLabel(m_column))
{
    setFrameShape(QFrame::NoFrame);
    // The keys stay with the card grid, the panel's results or the sheet around it: the column
    // scrolls with the wheel and its scroll bar.
    setFocusPolicy(Qt::NoFocus);
    // The scroll area fits the column to the viewport but respects its minimum height, which is
    // why setColumnHeight sets that minimum.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_column->setObjectName(QStringLiteral("combined-column"));
    m_column->setAutoFillBackground(false);
    setWidget(m_column);
    viewport()->setAutoFillBackground(false);
    m_message->setObjectName(QStringLiteral("combined-message"));
    m_message->setWordWrap(true);
    m_message->setFont(pixelFont(font(), 12));
    m_message->hide();
    ui::setTextColor(m_message, ui::Theme::secondary(this));
    // The step of the wheel and the arrows: about one text line.
    verticalScrollBar()->setSingleStep(20);
    // Has to come before setClip: the first layout estimates rows from the cached line spacing and
    // average character width.
    measureFonts();
    setClip(clip);
}

CombinedClipPreview::~CombinedClipPreview()
{
    // The rows go with the column; they must not call back into a half-gone preview.
    for (Row &row : m_rows)
        if (row.widget)
            row.widget->disconnect(this);
}

void CombinedClipPreview::setClip(const Clip &clip)
{
    // An empty row list counts as changed content, so the first call builds the rows and a clip
    // that shows a message is projected again on each call.
    const bool sameContent = m_clip.id == clip.id && m_clip.kind == clip.kind && m_clip.text == clip.text
                             && m_clip.assetPaths == clip.assetPaths && m_clip.parts == clip.parts && !m_rows.empty();
    // Stored even when the rows stay, since attachments checked later copy their clip from m_clip.
    m_clip = clip;
    setObjectName(QStringLiteral("combined-preview-") + clip.id.toString(QUuid::WithoutBraces).toUpper());
    if (!sameContent)
        rebuild();
}

void CombinedClipPreview::rebuild()
{
    // The old rows are moved aside so that the new ones can take over their widgets; clear() then
    // gives the moved-from vector a definite empty state.
    std::vector<Row> old = std::move(m_rows);
    m_rows.clear();
    QString message;
    try {
        const CombinedPreviewProjection projection(m_clip);
        if (projection.items().isEmpty())
            message = kNoContent;
        m_rows.reserve(projection.items().size());
        for (const CombinedPreviewItem &item : projection.items())
            m_rows.push_back(Row{item});
    } catch (...) {
        // The exception may come after some rows were added. They are dropped, so the column shows
        // either all the rows or the message, not a part of the clip.
        m_rows.clear();
        message = kTooLarge;
    }

    // A row whose id and content stayed keeps its widget (a loaded picture, a playing video).
    QHash<QString, size_t> kept;
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i].widget)
            kept.insert(old[i].item.id, i);
    for (Row &row : m_rows) {
        const auto found = kept.constFind(row.item.id);
        if (found == kept.cend())
            continue;
        Row &before = old[*found];
        // The same id is not enough: a part whose content changed under its id gets a new widget,
        // and the old one is let go below.
        if (before.item == row.item) {
            // Taking the pointer out leaves null in the old row, so the dropRow loop below passes
            // over a widget that is still in use.
            row.widget = std::exchange(before.widget, nullptr);
            row.height = before.height;
            row.measured = before.measured;
        }
    }
    for (Row &row : old)
        dropRow(row);

    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    // No content width is negative, so -1 makes the next layOut measure or estimate each row again
    // even at the same width.
    m_laidOutWidth = -1;
    layoutRows();
}

int CombinedClipPreview::contentWidth() const
{
    return qMax(0, viewport()->width() - 2 * m_metrics.inset);
}

void CombinedClipPreview::measureFonts()
{
    const QFontMetrics text(pixelFont(font(), m_metrics.textPixels));
    m_textLineSpacing = text.lineSpacing();
    // At least 1, because estimate divides by it.
    m_textAverageWidth = qMax(1, text.averageCharWidth());
    // The 4 extra pixels match fileRowHeight, so an attachment's estimate is close to its final
    // height.
    m_fileLineHeight = QFontMetrics(pixelFont(font(), m_metrics.filePixels)).height() + 4;
}

// Guesses a row's height without a widget. The layout corrects the guess once the row is made, so
// an error only moves rows until then.
int CombinedClipPreview::estimate(const CombinedPreviewItem &item, int width) const
{
    // Called for every row not made yet when the width changes: no fonts are made here.
    if (item.content == CombinedPreviewItem::Content::asset) {
        // A plain file has just its padded name row; the other attachment kinds are counted with
        // media above the name.
        if (item.kind == ClipKind::file)
            return m_fileLineHeight + 2 * kFilePadding;
        return m_metrics.mediaHeight + kMediaSpacing + m_fileLineHeight;
    }
    if (item.kind == ClipKind::svg)
        return m_metrics.mediaHeight;
    // About as many lines as the text's lines wrap into, by an average character width.
    const int perLine = qMax(1, width / m_textAverageWidth);
    const QStringView text = QStringView(item.value).left(kMaxShownCharacters);
    int lines = 0;
    qsizetype start = 0;
    // The comparison includes the end of the text, so an empty text counts one line and a final
    // line break adds one. After the last line start becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        lines += int(qMax<qsizetype>(1, (end - start + perLine - 1) / perLine));
        // Once the card's limit is reached the rest of a long text need not be searched.
        if (m_metrics.textLines && lines >= m_metrics.textLines)
            break;
        start = end + 1;
    }
    if (m_metrics.textLines)
        lines = qMin(lines, m_metrics.textLines);
    return lines * m_textLineSpacing;
}

void CombinedClipPreview::dropRow(Row &row)
{
    if (!row.widget)
        return;
    // Disconnected first, so that whatever hiding sets off cannot reach rowHeightChanged.
    row.widget->disconnect(this);
    // Hidden, its player stops and its loads are aborted now; deleted later, since the row may be
    // inside one of its own event handlers.
    row.widget->hide();
    // The entry in m_rows keeps its height and measured flag, so the column's length does not
    // change and a text row made again at the same width fits its old place.
    std::exchange(row.widget, nullptr)->deleteLater();
}

void CombinedClipPreview::layoutRows()
{
    // layOut resizes the column and moves the scroll bar, and both come back here through resize
    // and scroll events. Noting the request avoids changing m_rows while the outer call is going
    // through it.
    if (m_layingOut) {
        // Scrolled or resized by the layout itself: once more when it is done.
        m_layOutAgain = true;
        return;
    }
    m_layingOut = true;
    // At most three rounds, so that a scroll bar that appears at one width and goes at the other
    // cannot keep the layout running for ever.
    for (int round = 0; round < 3; ++round) {
        m_layOutAgain = false;
        layOut();
        if (!m_layOutAgain)
            break;
    }
    m_layingOut = false;
}

void CombinedClipPreview::setColumnHeight(int height)
{
    // The minimum keeps this height when the scroll area next fits the column to the viewport.
    m_column->setMinimumHeight(height);
    // At once, so that the scroll range follows before the next row is placed.
    m_column->resize(viewport()->width(), qMax(height, viewport()->height()));
}

void CombinedClipPreview::layOut()
{
    const int width = contentWidth();
    const int inset = m_metrics.inset;

    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // preview is not on screen yet, and the message would then not be placed.
    if (!m_message->isHidden()) {
        const int height = m_message->heightForWidth(width);
        m_message->setGeometry(inset, inset, width, height);
        setColumnHeight(height + 2 * inset);
        return;
    }

    // Heights depend on the width. At a new width made rows are measured now and the others
    // estimated again; at the same width the settled heights stay, so scrolling does not repeat
    // this.
    if (width != m_laidOutWidth) {
        m_laidOutWidth = width;
        for (Row &row : m_rows) {
            if (row.widget) {
                row.widget->setRowWidth(width);
                row.height = row.widget->heightFor(width);
                row.measured = true;
            } else {
                row.height = estimate(row.item, width);
                row.measured = false;
            }
        }
    }

    QScrollBar *bar = verticalScrollBar();
    // Keep the first row in view where it is while heights above it settle.
    auto place = [&] {
        // Tops are running sums. With inset 14, spacing 12 and heights 20 and 50 the tops are 14
        // and 46, and the total is 108 - 12 + 14 = 110: the last spacing is replaced by the bottom
        // inset.
        int y = inset;
        for (Row &row : m_rows) {
            row.top = y;
            y += row.height + m_metrics.spacing;
        }
        const int total = m_rows.empty() ? 2 * inset : y - m_metrics.spacing + inset;
        setColumnHeight(total);
        return total;
    };
    auto firstVisible = [&](int top) {
        // Finds the first row whose bottom lies below the top of the view; a position in the gap
        // between two rows gives the lower one. The binary search needs ascending tops, so place()
        // has to have run.
        auto it = std::upper_bound(m_rows.begin(), m_rows.end(), top,
                                   [](int value, const Row &row) { return value < row.top + row.height; });
        return it;
    };

    place();
    // Made rows: near the viewport, one viewport's height before and after; kept until they are
    // two away, so that a row at the edge is not made and let go over and over.
    for (int pass = 0; pass < 4; ++pass) {
        // Read anew in each pass, since placing the rows and restoring the anchor both move the
        // bar. Settled heights can bring other rows into range, hence up to four passes.
        const int top = bar->value();
        const int viewHeight = viewport()->height();
        // With the view at 1000 and 400 high, rows touching 600 to 1800 are made, and made rows
        // are kept while they touch 200 to 2200.
        const int makeFrom = top - viewHeight, makeTo = top + 2 * viewHeight;
        const int keepFrom = top - 2 * viewHeight, keepTo = top + 3 * viewHeight;
        auto anchor = firstVisible(top);
        // Remembered as an index and an offset, because the anchor row's top is about to change.
        // The offset is negative when the view starts in the gap above the row.
        const qsizetype anchorIndex = anchor == m_rows.end() ? -1 : anchor - m_rows.begin();
        const int anchorOffset = anchorIndex < 0 ? 0 : top - anchor->top;

        bool changed = false;
        for (Row &row : m_rows) {
            const int rowTop = row.top, rowBottom = row.top + row.height;
            const bool near = rowBottom >= makeFrom && rowTop <= makeTo;
            const bool keep = rowBottom >= keepFrom && rowTop <= keepTo;
            if (row.widget && !keep) {
                dropRow(row);
                continue;
            }
            if (!row.widget && near) {
                // The column is the parent, so the row scrolls with it and is deleted with it if
                // dropRow has not let it go before.
                auto *made = new CombinedPreviewRow(*this, row.item, m_column);
                row.widget = made;
                made->setRowWidth(width);
                // Capturing the raw pointer is enough, because dropRow cuts this connection before
                // the widget is deleted.
                connect(made, &CombinedPreviewRow::stateChanged, this, [this, made] { rowHeightChanged(made); });
            }
            if (row.widget && !row.measured) {
                const int height = row.widget->heightFor(width);
                row.measured = true;
                // Only a height that differs from the estimate moves the rows below it and calls
                // for another pass.
                if (height != row.height) {
                    row.height = height;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
        place();
        // At the very top the view stays at 0, so the inset above the first row remains visible.
        if (anchorIndex >= 0 && anchorIndex < qsizetype(m_rows.size()) && top > 0) {
            // If the anchor row was at 500 with the view at 530 and the rows above it grow by 40,
            // its top becomes 540 and the view goes to 570, so the same line stays under the edge.
            const int wanted = m_rows[size_t(anchorIndex)].top + anchorOffset;
            if (wanted != bar->value())
                bar->setValue(wanted);
        }
    }

    for (Row &row : m_rows) {
        if (!row.widget)
            continue;
        // Geometry is set after the passes and before show(), so a new row first appears in its
        // settled place. A child added to a visible parent stays hidden until it is shown.
        row.widget->setGeometry(inset, row.top, width, row.height);
        if (row.widget->isHidden())
            row.widget->show();
    }
}

// Marks the row as unmeasured and leaves the measuring to a later layout. This runs inside the
// row's own signal, where a layout could let rows go.
void CombinedClipPreview::rowHeightChanged(CombinedPreviewRow *changed)
{
    for (Row &row : m_rows) {
        if (row.widget != changed)
            continue;
        row.measured = false;
        break;
    }
    // Settle once for all the rows that changed in this turn of the event loop.
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    // With this as context the timer's call is dropped if the preview is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_relayoutQueued = false;
        layoutRows();
    });
}

void CombinedClipPreview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutRows();
}

bool CombinedClipPreview::viewportEvent(QEvent *event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // The viewport narrows when the scroll bar shows, and widens when it goes.
    if (event->type() == QEvent::Resize)
        layoutRows();
    return handled;
}

void CombinedClipPreview::scrollContentsBy(int dx, int dy)
{
    // The base class moves the column first; the layout then makes and drops rows for the new
    // position.
    QScrollArea::scrollContentsBy(dx, dy);
    layoutRows();
}

void CombinedClipPreview::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    ui::followPaletteChange(event, [this] {
        ui::setTextColor(m_message, ui::Theme::secondary(this));
        viewport()->update();
    });
    if (event->type() == QEvent::FontChange) {
        measureFonts();
        // The width is unchanged, but the row heights came from the old font, so they are all
        // worked out again.
        m_laidOutWidth = -1;
        layoutRows();
    }
}

void CombinedClipPreview::paintEvent(QPaintEvent *)
{
    // A scroll area's paint event is for its viewport, so the painter has to open on that. The
    // viewport and the column do not fill their backgrounds, which lets this rounded canvas show
    // between the rows.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Theme::canvas(this));
    painter.drawRoundedRect(QRectF(viewport()->rect()), kCornerRadius, kCornerRadius);
}

QStringList CombinedClipPreview::rowIds() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        ids.append(row.item.id);
    return ids;
}

QString CombinedClipPreview::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

// Null stands both for an unknown id and for a row that is not made at present; rowRect tells them
// apart.
QWidget *CombinedClipPreview::row(const QString &id) const
{
    for (const Row &row : m_rows)
        if (row.item.id == id)
            return row.widget;
    return nullptr;
}

int CombinedClipPreview::madeRows() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.widget != nullptr; }));
}

// Before a row is measured its rectangle has the estimated height, and it may move as rows above
// it settle. An unknown id gives a null rectangle.
QRect CombinedClipPreview::rowRect(const QString &id) const
{
    for (const Row &row : m_rows)
        if (row.item.id == id)
            return QRect(m_metrics.inset, row.top, contentWidth(), row.height);
    return QRect();
}

// --- One row ---

CombinedPreviewRow::CombinedPreviewRow(CombinedClipPreview &preview, const CombinedPreviewItem &item, QWidget *parent)
    : QWidget(parent), m_preview(preview), m_item(item)
{
    setObjectName(QStringLiteral("combined-row-") + item.id);
    // Text needs no file, so its row is finished here and does not emit stateChanged; an
    // attachment emits it once its check gives an answer.
    if (item.content == CombinedPreviewItem::Content::text)
        buildText();
    else
        checkFile();
}

CombinedPreviewRow::~CombinedPreviewRow() = default;

// Fields not reset here, the id among them, stay those of the combined clip. The asset path
// remains the stored value, not the resolved file.
Clip CombinedPreviewRow::attachmentClip(const Clip &combined, const CombinedPreviewItem &item)
{
    Clip clip = combined;
    clip.kind = item.kind;
    clip.title = fileName(item.value);
    clip.text.clear();
    clip.assetPaths = QStringList{item.value};
    clip.parts.reset();
    clip.richText.reset();
    clip.ocr.clear();
    return clip;
}

QString CombinedPreviewRow::firstLines(const QString &text, const QFont &font, int width, int lines)
{
    QString laid = text;
    // QTextLayout lays out a single paragraph, in which a line separator breaks the line as the
    // original line break should.
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QString out;
    const QFontMetrics metrics(font);
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        QString piece = laid.mid(line.textStart(), line.textLength());
        // When text follows, the last line is elided from the rest of its paragraph instead of the
        // wrapped piece, so it can fill the width. With three lines, "a", "b", "c", "d" on lines
        // of their own become "a", "b", "c…".
        const bool more = line.textStart() + line.textLength() < laid.size();
        if (i == lines - 1 && more) {
            // The last line shown ends in "…" over whatever follows it.
            piece = metrics.elidedText(laid.mid(line.textStart()).section(QChar::LineSeparator, 0, 0) + QChar(0x2026),
                                       Qt::ElideRight, qMax(1, width));
            if (!piece.endsWith(QChar(0x2026)))
                piece += QChar(0x2026);
        }
        // A laid-out line includes the separator that ended it. Left in, it would break the line a
        // second time next to the line break added between pieces.
        while (!piece.isEmpty() && piece.back() == QChar::LineSeparator)
            piece.chop(1);
        if (i > 0)
            out += u'\n';
        out += piece;
    }
    layout.endLayout();
    return out;
}

void CombinedPreviewRow::buildText()
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    // Set directly, without a signal: nothing is connected during construction, and the layout
    // measures a new row anyway.
    m_state = State::shown;
    if (m_item.kind == ClipKind::svg) {
        auto *svg = new SVGPreview(m_preview.m_previews, m_item.value, this);
        svg->setAccessibleName(QStringLiteral("SVG part"));
        svg->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_media = svg;
        return;
    }
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("combined-text"));
    // Without this the label would guess the format, and a clip that holds markup would be shown
    // rendered instead of as its text.
    m_text->setTextFormat(Qt::PlainText);
    // On the card the lines are cut here (at most three, the last one ending in "…").
    m_text->setWordWrap(!metrics.textLines);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFont base = m_item.kind == ClipKind::code ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    m_text->setFont(pixelFont(base, metrics.textPixels));
    m_text->setTextInteractionFlags(metrics.selectableText ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    // On the card the text has to wait for setRowWidth, since where its lines are cut depends on
    // the width.
    if (!metrics.textLines)
        m_text->setText(shownText(m_item.value));
    applyColors();
}

void CombinedPreviewRow::checkFile()
{
    m_state = State::checking;
    PreviewService *previews = &m_preview.m_previews;
    // Read here on the main thread and copied, so the pool's work needs neither the row nor the
    // store.
    const QString folder = previews->store().directory();
    m_task.start(folder + u'\n' + m_item.value, [this, previews, folder](KeyedViewTask::Run run) {
        return check(this, previews, folder, m_item.value, std::move(run));
    });
}

// Static, with all its arguments copied: the row can be scrolled away and deleted while the check
// runs, and the QPointer then turns null instead of dangling.
QCoro::Task<void> CombinedPreviewRow::check(QPointer<CombinedPreviewRow> self, PreviewService *previews, QString folder,
                                            QString stored, KeyedViewTask::Run run)
{
    std::optional<QString> file;
    try {
        // Resolving follows links and reads the file's attributes: on the pool, never here.
        QCoro::Task<std::optional<QString>> checking = previews->run(run.token(), [folder, stored](const CancellationToken &) {
            return CombinedPreviewProjection::assetFile(folder, stored);
        });
        file = co_await checking;
    } catch (...) {
        // A cancelled or failed check reports nothing, so the row stays in the checking state at
        // its estimated height.
        co_return;
    }
    // The row is tested before its task: without the row there is nothing to update, and a run
    // that is no longer current must not overwrite a newer one.
    if (!self || !run.isCurrent())
        co_return;
    if (file)
        self->showFile(*file);
    else
        self->showUnavailable();
}

void CombinedPreviewRow::showUnavailable()
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("combined-unavailable-symbol"));
    m_unavailable = new QLabel(QStringLiteral("Original file unavailable"), this);
    m_unavailable->setObjectName(QStringLiteral("combined-unavailable"));
    m_unavailable->setFont(pixelFont(font(), metrics.filePixels));
    setAccessibleName(QStringLiteral("A combined clip attachment is missing or unavailable"));
    applyColors();
    placeChildren();
    // The row is usually on screen by now, and children added to a visible widget stay hidden
    // until shown.
    m_icon->show();
    m_unavailable->show();
    // Comes last, because heightFor reads m_unavailable in this state and the label has to exist
    // by then.
    setState(State::unavailable);
}

void CombinedPreviewRow::showFile(const QString &file)
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    PreviewService &previews = m_preview.m_previews;
    m_file = file;
    // The picture and the player get the attachment as a clip of its own, while the SVG view and
    // m_file use the resolved path.
    const Clip clip = attachmentClip(m_preview.m_clip, m_item);
    switch (m_item.kind) {
    case ClipKind::svg:
        m_media = new SVGAssetPreview(previews, file, this);
        m_media->setAttribute(Qt::WA_TransparentForMouseEvents);
        break;
    case ClipKind::video:
        if (metrics.videoPlayer) {
            m_media = new VideoPreview(VideoPreview::Deps{previews}, clip, this);
            break;
        }
        // Without a player, as on a card, a video is shown by its thumbnail like a picture.
        [[fallthrough]];
    case ClipKind::image:
        m_media = new MediaThumbnail(previews, clip, false, this);
        break;
    default:
        break;
    }
    if (m_media)
        m_media->setObjectName(QStringLiteral("combined-media"));

    const QFont rowFont = pixelFont(font(), metrics.filePixels);
    m_fileRow = new QWidget(this);
    m_fileRow->setObjectName(QStringLiteral("combined-file-row"));
    m_fileRow->setFont(rowFont);
    m_icon = new QLabel(m_fileRow);
    m_name = new MiddleElidedName(fileName(file), m_fileRow);
    m_name->setFont(rowFont);
    if (metrics.openOriginal) {
        m_open = new QPushButton(QStringLiteral("Open original"), m_fileRow);
        m_open->setObjectName(QStringLiteral("combined-open-original"));
        m_open->setFont(pixelFont(font(), kButtonPixels));
        connect(m_open, &QPushButton::clicked, this, [this] {
            // Looked up at the click, so a handler set after the row was made is used too.
            if (m_preview.m_openFile)
                m_preview.m_openFile(m_file);
            else
                desktopfiles::openOriginal(m_file);
        });
    }
    applyColors();
    placeChildren();
    for (QWidget *child : {m_media, m_fileRow})
        if (child)
            child->show();
    setState(State::shown);
}

void CombinedPreviewRow::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

int CombinedPreviewRow::fileRowHeight() const
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    int height = QFontMetrics(pixelFont(font(), metrics.filePixels)).height() + 4;
    height = qMax(height, metrics.filePixels + 4);
    // The button may be taller than the text. The column's estimate does not count it, so a row
    // can grow a little when its file is shown.
    if (m_open)
        height = qMax(height, m_open->sizeHint().height());
    return height;
}

// Must agree with placeChildren, as the column reserves exactly this height. It depends on the
// state, which is why a state change makes the column measure again.
int CombinedPreviewRow::heightFor(int width) const
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    if (m_item.content == CombinedPreviewItem::Content::text) {
        if (m_text)
            return metrics.textLines ? m_text->sizeHint().height() : m_text->heightForWidth(width);
        return metrics.mediaHeight;
    }
    switch (m_state) {
    case State::checking:
        // While checking, the row keeps the height the column had assumed, so making it moves
        // nothing.
        return m_preview.estimate(m_item, width);
    case State::unavailable:
        return qMax(m_unavailable->sizeHint().height(), metrics.filePixels + 4);
    case State::shown:
        break;
    }
    const int row = fileRowHeight();
    if (m_item.kind == ClipKind::file)
        return row + 2 * kFilePadding;
    // In the library, a picture with a name row of 24 pixels takes 220 + 6 + 24 = 250.
    return (m_media ? metrics.mediaHeight + kMediaSpacing : 0) + row;
}

void CombinedPreviewRow::setRowWidth(int width)
{
    if (m_width == width)
        return;
    m_width = width;
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    // The lines have to be cut before heightFor below, because the label's size hint follows from
    // its text. Only the first 4,000 code units are laid out, which bounds the work for a few
    // lines.
    if (m_text && metrics.textLines)
        m_text->setText(firstLines(shownText(m_item.value).left(4000), m_text->font(), width, metrics.textLines));
    resize(width, heightFor(width));
    placeChildren();
}

void CombinedPreviewRow::placeChildren()
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    const int width = m_width;
    if (m_text) {
        m_text->setGeometry(0, 0, width, heightFor(width));
        return;
    }
    if (m_item.content == CombinedPreviewItem::Content::text && m_media) {
        m_media->setGeometry(0, 0, width, metrics.mediaHeight);
        // The mask has the size of the view, so it is made again with each new geometry.
        m_media->setMask(roundedRegion(m_media->size(), CombinedClipPreview::kRowCornerRadius));
        return;
    }
    if (m_unavailable) {
        const int height = heightFor(width);
        const int side = metrics.filePixels + 2;
        m_icon->setGeometry(0, (height - side) / 2, side, side);
        m_unavailable->setGeometry(side + 4, 0, qMax(0, width - side - 4), height);
        return;
    }
    // An attachment still being checked has no children yet.
    if (!m_fileRow)
        return;
    int y = 0;
    if (m_media) {
        m_media->setGeometry(0, 0, width, metrics.mediaHeight);
        m_media->setProperty("cornerRadius", CombinedClipPreview::kRowCornerRadius);
        m_media->setMask(roundedRegion(m_media->size(), CombinedClipPreview::kRowCornerRadius));
        y = metrics.mediaHeight + kMediaSpacing;
    }
    if (m_item.kind == ClipKind::file)
        y += kFilePadding;
    const int height = fileRowHeight();
    m_fileRow->setGeometry(0, y, width, height);
    // In the library the icon is 16 wide, so the name starts at 24. In a row of 300 with a button
    // of 90, the button starts at 210 and the name ends at 202, which leaves it 178 pixels.
    const int side = metrics.filePixels + 4;
    int x = 0;
    m_icon->setGeometry(x, (height - side) / 2, side, side);
    x += side + kFileRowSpacing;
    int right = width;
    if (m_open) {
        const QSize hint = m_open->sizeHint();
        right = width - hint.width();
        m_open->setGeometry(right, (height - hint.height()) / 2, hint.width(), hint.height());
        right -= kFileRowSpacing;
    }
    // Clamped at 0 for a row too narrow for the icon and the button.
    m_name->setGeometry(x, 0, qMax(0, right - x), height);
}

void CombinedPreviewRow::applyColors()
{
    const CombinedClipPreview::Metrics &metrics = m_preview.m_metrics;
    const QColor secondary = ui::Theme::secondary(this);
    if (m_text)
        ui::setTextColor(m_text, ui::Theme::primary(this));
    // Tested before m_icon alone, because both kinds of row have an icon and only this one shows
    // the warning symbol.
    if (m_unavailable) {
        ui::setTextColor(m_unavailable, secondary);
        m_icon->setPixmap(ui::Symbols::pixmap(QStringLiteral("exclamationmark.triangle"), metrics.filePixels + 2,
                                              secondary, devicePixelRatioF()));
    } else if (m_icon) {
        m_icon->setPixmap(ui::Symbols::pixmap(clipkind::icon(m_item.kind), metrics.filePixels + 4, secondary,
                                              devicePixelRatioF()));
    }
}

void CombinedPreviewRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    ui::followPaletteChange(event, [this] {
        // The symbols are pixmaps drawn in one colour, so a new palette needs them drawn again; a
        // repaint alone would keep the old colour.
        applyColors();
        update();
    });
}

} // namespace ondrel
