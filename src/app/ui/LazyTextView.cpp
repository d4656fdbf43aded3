/*
 * Shows a long text by cutting it into pieces and laying out those that a paint or a mouse
 * position needs. setText() cuts and updateRange() turns heights, measured or estimated, into
 * m_tops and the scroll range; painting and hit testing look pieces up there with pieceAt() and
 * call layOut() on what they find. A newly measured height makes m_tops stale, so updateRange()
 * has to follow before the tops are used again. The selection is a pair of positions in the whole
 * text, independent of the pieces, with -1 for none.
 */
#include "LazyTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ondrel::ui {

namespace {

// How far back from a cut a space is looked for.
constexpr qsizetype kSpaceSearch = 200;
// Pieces on either side of the view whose layouts are kept.
constexpr size_t kKeptAround = 8;

} // namespace

LazyTextView::LazyTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // m_tops holds one entry more than m_pieces even before a text is set, because pieceAt() steps
    // back from its end.
    m_tops.push_back(0);
}

LazyTextView::~LazyTextView() = default;

void LazyTextView::setText(const QString &text)
{
    m_text = text;
    m_anchor = m_cursor = -1;
    cut();
    m_laidOut = 0;
    updateRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void LazyTextView::cut()
{
    m_pieces.clear();
    const QStringView text(m_text);
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = size;
        // A CR LF pair ends the paragraph as the line feed alone does.
        const qsizetype paragraphEnd = end > start && text.at(end - 1) == u'\r' ? end - 1 : end;
        // The do loop runs at least once, so a blank line, or an empty text, still gets a piece of
        // length 0 and takes up a line. "a\n" gives two pieces, "a" and an empty one.
        qsizetype at = start;
        do {
            qsizetype next = paragraphEnd;
            if (paragraphEnd - at > kPieceLength) {
                next = at + kPieceLength;
                // With at = 0 the cut starts at 2000 and the characters 1999 down to 1800 are
                // tried. A space at 1990 gives next = 1991, so the space stays at the end of this
                // piece; with no space found the cut stays at 2000.
                for (qsizetype i = next; i > next - kSpaceSearch; --i) {
                    if (text.at(i - 1) == u' ') {
                        next = i;
                        break;
                    }
                }
                // A cut between the two halves of a surrogate pair would break the character in
                // both pieces, so the whole pair moves to the next one.
                if (text.at(next - 1).isHighSurrogate())
                    --next;
            }
            Piece piece;
            piece.start = at;
            piece.length = next - at;
            m_pieces.push_back(std::move(piece));
            at = next;
        } while (at < paragraphEnd);
        if (last)
            break;
        start = end + 1;
    }
}

int LazyTextView::lineWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

int LazyTextView::estimate(const Piece &piece, double charactersPerLine, double lineSpacing)
{
    // 2000 characters at 80 to a line count as 25 lines; at a spacing of 16.5 that is 412.5,
    // rounded up to 413. An empty piece counts as one line.
    const double lines = std::max(1.0, std::ceil(double(piece.length) / charactersPerLine));
    return int(std::ceil(lines * lineSpacing));
}

void LazyTextView::layOut(Piece &piece)
{
    if (piece.layout)
        return;
    piece.layout = std::make_unique<QTextLayout>(m_text.mid(piece.start, piece.length), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    piece.layout->setTextOption(option);
    piece.layout->setCacheEnabled(true);
    qreal height = 0;
    piece.layout->beginLayout();
    while (true) {
        QTextLine line = piece.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    piece.layout->endLayout();
    // A height already known means the layout was only let go by paintEvent() and is being
    // rebuilt, so the piece is not counted twice.
    if (piece.height < 0)
        ++m_laidOut;
    piece.height = std::max(1, int(std::ceil(height)));
}

void LazyTextView::updateRange()
{
    const QFontMetricsF metrics(font());
    const double perLine = std::max(1.0, std::floor(lineWidth() / std::max(1.0, metrics.averageCharWidth())));
    const double spacing = metrics.lineSpacing();
    m_tops.resize(m_pieces.size() + 1);
    qint64 top = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        m_tops[i] = top;
        const Piece &piece = m_pieces[i];
        top += piece.height >= 0 ? piece.height : estimate(piece, perLine, spacing);
    }
    m_tops[m_pieces.size()] = top;
    // The tops are summed in 64 bits because a very long text can pass what the scroll bar's int
    // holds; the range is capped there.
    const int total = int(std::min<qint64>(top + 2 * kMargin, std::numeric_limits<int>::max()));
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, total - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(QFontMetrics(font()).lineSpacing());
}

// With tops 0, 20, 50 and a content height of 90, y = 20 gives piece 1, a negative y piece 0 and y
// = 200 piece 2, since the last entry is left out of the search. Without pieces the result 0 is no
// valid index, so callers check for that first.
size_t LazyTextView::pieceAt(qint64 y) const
{
    // m_tops has one entry more than there are pieces.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    const size_t after = size_t(it - m_tops.cbegin());
    return after == 0 ? 0 : after - 1;
}

void LazyTextView::relayout()
{
    // The top piece and the pixels scrolled past inside it are noted before the heights are
    // dropped, since the same scroll value means another place once the tops change.
    const qint64 y = verticalScrollBar()->value();
    const size_t top = m_pieces.empty() ? 0 : pieceAt(y);
    const qint64 inside = m_pieces.empty() ? 0 : y - m_tops[top];
    for (Piece &piece : m_pieces) {
        piece.layout.reset();
        piece.height = -1;
    }
    m_laidOut = 0;
    m_width = viewport()->width();
    updateRange();
    if (!m_pieces.empty())
        verticalScrollBar()->setValue(int(m_tops[top] + inside));
}

void LazyTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Wrapping depends on the width alone; a new height changes just the page step and the range,
    // so the layouts are kept.
    if (viewport()->width() != m_width)
        relayout();
    else
        updateRange();
}

void LazyTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void LazyTextView::paintEvent(QPaintEvent *)
{
    if (m_pieces.empty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qint64 scrolled = verticalScrollBar()->value();
    const int bottom = viewport()->height();
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    // The content begins kMargin below the viewport's top when unscrolled: at scroll 0 the lookup
    // is for -2, which gives piece 0, drawn at y = 2.
    const size_t first = pieceAt(scrolled - kMargin);
    bool measured = false;
    qint64 y = m_tops[first] - scrolled + kMargin;
    size_t i = first;
    for (; i < m_pieces.size() && y < bottom; ++i) {
        Piece &piece = m_pieces[i];
        if (piece.height < 0)
            measured = true;
        layOut(piece);
        QList<QTextLayout::FormatRange> selection;
        // The selection is half open and is clipped to the piece. For 1900 to 2100 and a piece at
        // 2000 of length 1500, the range starts at 0 and has length 100.
        if (from >= 0 && from < to && from < piece.start + piece.length && to > piece.start) {
            QTextLayout::FormatRange range;
            range.start = int(std::max(from, piece.start) - piece.start);
            range.length = int(std::min(to, piece.start + piece.length) - piece.start) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selection.append(range);
        }
        piece.layout->draw(&painter, QPointF(kMargin, double(y)), selection);
        // Steps by the measured height, because m_tops still holds the estimates for pieces laid
        // out in this pass.
        y += piece.height;
    }
    // Only the layouts near the view are kept; the heights stay.
    for (size_t k = 0; k < m_pieces.size(); ++k) {
        // Written as sums because the indexes are unsigned: first - kKeptAround would wrap round
        // near the start of the text.
        if ((k + kKeptAround < first || k > i + kKeptAround) && m_pieces[k].layout)
            m_pieces[k].layout.reset();
    }
    if (measured) {
        // The pieces above the view kept their heights, so the view does not move.
        updateRange();
    }
}

qsizetype LazyTextView::positionAt(QPoint point)
{
    if (m_pieces.empty())
        return 0;
    const qint64 y = std::max<qint64>(0, qint64(verticalScrollBar()->value()) + point.y() - kMargin);
    const size_t index = pieceAt(y);
    Piece &piece = m_pieces[index];
    // Read before layOut() sets the height. The new height moves only the pieces below, so index
    // and its own top stay right after updateRange().
    const bool measured = piece.height < 0;
    layOut(piece);
    if (measured)
        updateRange();
    const qreal inside = qreal(y - m_tops[index]);
    QTextLine line;
    // If the point is below every line, the loop ends with the last line, so a drag past the end
    // of the text still gives a position.
    for (int l = 0; l < piece.layout->lineCount(); ++l) {
        line = piece.layout->lineAt(l);
        if (inside < line.y() + line.height())
            break;
    }
    if (!line.isValid())
        return piece.start;
    // xToCursor() counts from the start of the piece's own text, so the piece's start is added to
    // get a position in m_text.
    return piece.start + line.xToCursor(point.x() - kMargin);
}

void LazyTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_anchor = m_cursor = positionAt(event->position().toPoint());
    viewport()->update();
}

void LazyTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    m_cursor = positionAt(event->position().toPoint());
    viewport()->update();
}

QString LazyTextView::selectedText() const
{
    if (m_anchor < 0 || m_anchor == m_cursor)
        return QString();
    const qsizetype from = std::min(m_anchor, m_cursor);
    return m_text.mid(from, std::max(m_anchor, m_cursor) - from);
}

void LazyTextView::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    viewport()->update();
}

void LazyTextView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        const QString selected = selectedText();
        // Copying with nothing selected leaves the clipboard as it was.
        if (!selected.isEmpty())
            QGuiApplication::clipboard()->setText(selected);
        return;
    }
    // Everything else is the panel's.
    event->ignore();
}

} // namespace ondrel::ui
