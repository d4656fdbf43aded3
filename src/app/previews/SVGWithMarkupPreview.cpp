/*
 * Stacks an SVG drawing, a caption and a scrollable view of the markup in one column, and passes
 * each new source to both the drawing and the text. Colours are set explicitly from the theme,
 * once at construction and again whenever the palette changes.
 */
#include "SVGWithMarkupPreview.h"

#include "SVGPreview.h"
#include "ui/Controls.h"
#include "ui/LazyTextView.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ondrel {

// Members are initialized in their declared order, and m_markup takes m_box as its parent, so
// m_box must stay declared before it.
SVGWithMarkupPreview::SVGWithMarkupPreview(PreviewService &previews, const QString &source, bool compact, QWidget *parent)
    : QWidget(parent), m_compact(compact), m_picture(new SVGPreview(previews, source, this)),
      m_caption(new QLabel(QStringLiteral("SVG markup"), this)), m_box(new ui::CanvasPanel(8, this)),
      m_markup(new ui::LazyTextView(m_box))
{
    setObjectName(QStringLiteral("svg-with-markup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_picture->setMinimumHeight(compact ? kCompactPictureHeight : kPictureHeight);
    // The stretch factor gives spare height to the drawing; the markup box stops at its maximum
    // height.
    column->addWidget(m_picture, 1);
    m_caption->setFont(ui::pixelFont(font(), 11, QFont::Medium));
    column->addWidget(m_caption);

    m_box->setObjectName(QStringLiteral("svg-markup-box"));
    auto *inset = new QVBoxLayout(m_box);
    inset->setContentsMargins(10, 10, 10, 10);
    m_markup->setObjectName(QStringLiteral("svg-markup"));
    m_markup->setAccessibleName(QStringLiteral("SVG markup"));
    m_markup->setFrameShape(QFrame::NoFrame);
    // Leaves the viewport unfilled so that the panel behind the text shows through.
    m_markup->viewport()->setAutoFillBackground(false);
    m_markup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_markup->setFont(ui::pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11));
    m_markup->setText(source);
    inset->addWidget(m_markup);
    m_box->setMaximumHeight(compact ? kCompactMarkupHeight : kMarkupHeight);
    column->addWidget(m_box);
    restyle();
}

void SVGWithMarkupPreview::setSource(const QString &source)
{
    m_picture->setSource(source);
    // The drawing ignores an equal source by itself; this check spares the text view the same
    // needless reset.
    if (m_markup->text() != source)
        m_markup->setText(source);
}

void SVGWithMarkupPreview::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    ui::setTextColor(m_caption, ui::Theme::secondary(scheme));
    ui::setTextColor(m_markup, ui::Theme::primary(scheme));
}

void SVGWithMarkupPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Theme colours do not follow the palette on their own, so they are looked up again here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

} // namespace ondrel
