#pragma once

#include <QWidget>

class QLabel;

namespace ondrel {

class PreviewService;
class SVGPreview;
namespace ui {
class LazyTextView;
}

// An SVG clip's drawing above its markup: the drawing (at least 130 high compact, 190 otherwise),
// the caption "SVG markup", and the markup itself in a small scrolling box (at most 96 high
// compact, 130 otherwise) that lays out only what shows, however long the markup is.
class SVGWithMarkupPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactPictureHeight = 130;
    static constexpr int kPictureHeight = 190;
    static constexpr int kCompactMarkupHeight = 96;
    static constexpr int kMarkupHeight = 130;

    SVGWithMarkupPreview(PreviewService &previews, const QString &source, bool compact, QWidget *parent = nullptr);

    // Another markup: the drawing and the text follow (the same markup changes nothing).
    void setSource(const QString &source);
    bool compact() const { return m_compact; }
    SVGPreview *picture() const { return m_picture; }
    ui::LazyTextView *markup() const { return m_markup; }
    QWidget *markupBox() const { return m_box; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    bool m_compact;
    SVGPreview *m_picture;
    QLabel *m_caption;
    QWidget *m_box;
    ui::LazyTextView *m_markup;
};

} // namespace ondrel
