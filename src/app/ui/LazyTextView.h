#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <memory>
#include <vector>

class QTextLayout;

namespace ondrel::ui {

// A read-only view of a plain text of any length (a capture may hold millions of characters)
// that lays out only what shows, so showing a text costs the same however long it is.
//
// The text is cut into pieces at its line feeds, and a paragraph longer than kPieceLength into
// pieces that end after a space (a cut inside a word only where there is no space near it).
// A piece is laid out, wrapped at the view's width, the first time it comes into view; its
// height is kept until the width or the font changes, and the layouts of pieces far from the
// view are let go. A piece not laid out yet counts with an estimate from its length, so the
// scroll range is right in the large and settles as the text is read. The whole text stays in
// the view: scrolling reaches every line; the mouse selects, Ctrl+A selects everything and
// Ctrl+C copies the selection. Other keys go on to the parent.
class LazyTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype kPieceLength = 2000;
    static constexpr int kMargin = 2;

    explicit LazyTextView(QWidget *parent = nullptr);
    ~LazyTextView() override;

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QString selectedText() const;
    void selectAll();

    // What the view holds now, for the tests: pieces in all, and those laid out since the text
    // or the width last changed.
    qsizetype pieceCount() const { return qsizetype(m_pieces.size()); }
    qsizetype laidOutCount() const { return m_laidOut; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0;
        int height = -1; // -1: not laid out at this width
        std::unique_ptr<QTextLayout> layout;
    };

    void cut();
    // Drops every layout and height (a new width or font), keeping the top line in view.
    void relayout();
    void layOut(Piece &piece);
    // A height for a piece not laid out yet, from its length.
    static int estimate(const Piece &piece, double charactersPerLine, double lineSpacing);
    void updateRange();
    int lineWidth() const;
    // The first piece whose bottom is below `y` (content coordinates).
    size_t pieceAt(qint64 y) const;
    // The position in the text under a point of the viewport.
    qsizetype positionAt(QPoint point);

    QString m_text;
    std::vector<Piece> m_pieces;
    // m_tops[i]: the top of piece i in the content; the last entry is the content's height.
    std::vector<qint64> m_tops;
    int m_width = -1;
    qsizetype m_laidOut = 0;
    qsizetype m_anchor = -1;
    qsizetype m_cursor = -1;
};

} // namespace ondrel::ui
