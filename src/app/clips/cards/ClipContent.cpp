/*
 * Shows a clip's content by its kind: text, code and colours are painted here, and other kinds get
 * a child widget from the preview factory. setClip() picks the form and keeps or replaces the
 * preview, relayout() works out the lines and elided strings for the current size, and
 * paintEvent() draws those results, so a change of clip, size or font has to go through relayout()
 * first. m_laidOut remembers the size the layout was made for and lets setClip() and resizeEvent()
 * skip work already done. Placeholder previews stand in when no factory is given.
 */
#include "ClipContent.h"

#include "RoundedFrame.h"
#include "logic/ColorValues.h"
#include "model/ClipKind.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "util/Text.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>

namespace ondrel {

namespace {

// No card line is longer than this many code units, and no card shows more than this of a text.
constexpr qsizetype kMaxLaidOut = 4000;

constexpr int kTextTopPadding = 7;
constexpr int kTitleSpacing = 10;
constexpr int kCodePadding = 12;
constexpr int kColorLabelPadding = 13;

using ui::pixelFont;

QFont monospace(int pixels, QFont::Weight weight = QFont::Normal)
{
    return pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixels, weight);
}

QFont shortTextFont(const QFont &base)
{
    QFont font = pixelFont(base, 15);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    return font;
}

// The start of a text as the layout takes it: line feeds (a CR LF pair counts as one) become
// line separators, other carriage returns blanks.
QString layoutText(QStringView text)
{
    QString out;
    const qsizetype n = qMin(text.size(), kMaxLaidOut);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // Looks ahead in the whole text, not just the part taken, so a pair split by the limit
            // is still seen as a pair. The input a, CR, LF, b, CR, c comes out as a, separator, b,
            // blank, c.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            out += u' ';
        } else if (c == u'\n') {
            out += QChar::LineSeparator;
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

QString oneLine(QStringView text)
{
    QString line = text.left(kMaxLaidOut).toString();
    for (QChar &c : line)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

QColor codeColor(ui::Scheme scheme)
{
    return scheme == ui::Scheme::dark ? QColor(0x9F, 0xDF, 0xF5) : QColor(0x00, 0x5D, 0xA8);
}

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

class PlaceholderFactory final : public ClipPreviewFactory {
public:
    QWidget *createPreview(const Clip &clip, ClipStore &, QWidget *parent) override
    {
        return new ClipPreviewPlaceholder(clip, parent);
    }
};

} // namespace

ClipPreviewFactory &ClipPreviewFactory::placeholders()
{
    // Made on first use and kept until the program ends, so the plain pointer that a ClipContent
    // stores stays valid.
    static PlaceholderFactory factory;
    return factory;
}

ClipPreviewPlaceholder::ClipPreviewPlaceholder(const Clip &clip, QWidget *parent)
    : QWidget(parent), m_symbol(clipkind::icon(clip.kind)), m_link(clip.kind == ClipKind::link)
{
    if (m_link) {
        m_detail = linkDomain(clip.text);
        m_caption = clip.title.isEmpty() ? m_detail : clip.title;
    } else {
        m_caption = clip.title;
    }
    setAccessibleName(clipkind::label(clip.kind) + QStringLiteral(" preview: ") + clip.title);
}

QString ClipPreviewPlaceholder::linkDomain(const QString &address)
{
    // An address without a scheme parses as a path and has no host, so it shows "Link", as does
    // one that strict parsing rejects.
    const QUrl url(text::trimmed(address), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host() : QString();
    return host.isEmpty() ? QStringLiteral("Link") : host;
}

void ClipPreviewPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = property("cornerRadius").toReal();
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    painter.setPen(Qt::NoPen);
    if (!m_link)
        drawRoundedFrame(painter, rect(), radius, ui::Theme::surface(scheme));

    const QColor secondary = ui::Theme::secondary(scheme);
    if (m_link) {
        // A link: the symbol tile at the left, the host and the title beside it.
        const QRect tile(0, 6, 44, 44);
        drawRoundedFrame(painter, tile, 10, ui::Theme::canvas(scheme));
        const QPixmap symbol = ui::Symbols::pixmap(m_symbol, 24, QColor(0xA9, 0xE9, 0xFF).darker(scheme == ui::Scheme::dark ? 100 : 160),
                                                   devicePixelRatioF(), ui::Symbols::Weight::light);
        // QRect::center() rounds down, here to (21, 27) for the 44-pixel tile. Less 12 and plus 1,
        // the symbol starts at (10, 16), which leaves 10 pixels on each side of it.
        painter.drawPixmap(tile.center() - QPoint(12, 12) + QPoint(1, 1), symbol);
        // right() is the last pixel inside the tile, 43, so x is 56 and the text starts 12 pixels
        // clear of the tile.
        const int x = tile.right() + 13;
        const int w = qMax(0, width() - x);
        painter.setPen(secondary);
        painter.setFont(pixelFont(font(), 10));
        painter.drawText(QRect(x, 6, w, 14), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(oneLine(m_detail), Qt::ElideRight, w));
        painter.setPen(ui::Theme::primary(scheme));
        painter.setFont(pixelFont(font(), 14, QFont::Medium));
        const QFontMetrics metrics = painter.fontMetrics();
        QTextLayout layout(oneLine(m_caption), painter.font());
        layout.beginLayout();
        qreal y = 27;
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(w);
            // Only the second line can need cutting. If it starts at character 20 and holds 18 of
            // a caption of 60, the text from 20 on is elided to the line's width and drawn in its
            // place.
            if (i == 1 && line.textStart() + line.textLength() < layout.text().size()) {
                painter.drawText(QPointF(x, y + metrics.ascent()),
                                 metrics.elidedText(layout.text().mid(line.textStart()), Qt::ElideRight, w));
                break;
            }
            line.draw(&painter, QPointF(x, y));
            y += line.height();
        }
        layout.endLayout();
        return;
    }
    // Other kinds: the kind's symbol in the middle, the title under it.
    const QPixmap symbol = ui::Symbols::pixmap(m_symbol, 32, secondary, devicePixelRatioF(), ui::Symbols::Weight::light);
    // The 20 pixels are a gap of 6 and a line of 14, so the symbol and the caption are centred as
    // one block: at height 97 the top is (97 - 32 - 20) / 2 = 22 and the caption starts at 60.
    const int captionHeight = m_caption.isEmpty() ? 0 : 20;
    const int top = (height() - 32 - captionHeight) / 2;
    painter.drawPixmap(QPoint((width() - 32) / 2, top), symbol);
    if (captionHeight) {
        painter.setPen(secondary);
        painter.setFont(pixelFont(font(), 11));
        const QRect line(8, top + 32 + 6, width() - 16, 14);
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(oneLine(m_caption), Qt::ElideRight, line.width()));
    }
}

ClipContent::ClipContent(ClipStore &store, ClipPreviewFactory *previews, QWidget *parent)
    : QWidget(parent), m_store(store), m_previews(previews ? previews : &ClipPreviewFactory::placeholders())
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

ClipContent::~ClipContent() = default;

bool ClipContent::isLongText(QStringView s)
{
    // A line feed makes a text long only without a carriage return before it; a text broken by CR
    // LF pairs alone is judged by its length.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i] == u'\n' && (i == 0 || s[i - 1] != u'\r'))
            return true;
    return text::longerThan(s, kShortTextLimit);
}

QColor ClipContent::colorLabelColorFor(QStringView text)
{
    const std::optional<ColorValues> values = ColorValues::fromHex(text);
    return values && values->prefersDarkText() ? QColor(Qt::black) : QColor(Qt::white);
}

int ClipContent::lineLimit() const
{
    return m_form == Form::longText ? kLongTextLines : 0;
}

void ClipContent::setClip(ClipRef clip)
{
    // The same record (records never change) at the size it was laid out for: nothing to do.
    if (clip && clip == m_clip && m_laidOut == size())
        return;
    m_clip = std::move(clip);
    if (!m_clip) {
        clear();
        return;
    }
    const Clip &c = *m_clip;
    m_title.clear();
    m_colorLabel.clear();
    switch (c.kind) {
    case ClipKind::text:
        m_form = isLongText(c.text) ? Form::longText : Form::shortText;
        // A title equal to the text would show the same words twice.
        if (m_form == Form::longText && c.title != c.text)
            m_title = c.title;
        break;
    case ClipKind::code:
        m_form = Form::code;
        break;
    case ClipKind::color:
        m_form = Form::color;
        m_swatch = ui::Theme::colorFromText(c.text);
        m_colorLabel = c.text.left(200).toUpper();
        m_labelColor = colorLabelColorFor(c.text);
        break;
    default:
        m_form = Form::preview;
        break;
    }
    if (m_form == Form::preview) {
        // Pinning a clip, say, gives a new record with the same content. Comparing the content
        // rather than the record keeps the preview widget then, along with any state it has built
        // up.
        const bool same = m_preview && m_previewID == c.id && m_previewKind == c.kind && m_previewText == c.text
                          && m_previewPaths == c.assetPaths && m_previewParts == c.parts;
        if (!same) {
            // For the same clip and kind the factory may change the existing widget in place; if
            // it returns false, a new widget replaces the old one.
            const bool updated = m_preview && m_previewID == c.id && m_previewKind == c.kind
                                 && m_previews->updatePreview(m_preview, c);
            if (!updated) {
                dropPreview();
                m_preview = m_previews->createPreview(c, m_store, this);
            }
            // Stored after dropPreview(), which clears the identifier and the content fields, and
            // before placePreview(), which reads the kind to choose the corners.
            m_previewID = c.id;
            m_previewKind = c.kind;
            m_previewText = c.text;
            m_previewPaths = c.assetPaths;
            m_previewParts = c.parts;
            if (!updated) {
                // Placed before it is shown, so it does not appear at a default size first. show()
                // is needed because a child added to a visible parent starts hidden, and the
                // checks allow for a factory that returns null.
                placePreview();
                if (m_preview)
                    m_preview->show();
            }
        }
    } else {
        dropPreview();
    }
    relayout();
    update();
}

void ClipContent::clear()
{
    m_clip.reset();
    m_form = Form::none;
    m_title.clear();
    m_colorLabel.clear();
    dropPreview();
    relayout();
    update();
}

void ClipContent::dropPreview()
{
    if (m_preview) {
        // Later, not now: the preview may be inside one of its own event handlers.
        m_preview->hide();
        m_preview->deleteLater();
    }
    m_preview = nullptr;
    m_previewID = QUuid();
    m_previewText.clear();
    m_previewPaths.clear();
    m_previewParts.reset();
}

void ClipContent::placePreview()
{
    if (!m_preview)
        return;
    const bool roundedClip = m_previewKind == ClipKind::image || m_previewKind == ClipKind::svg;
    m_preview->setProperty("cornerRadius", roundedClip ? kCornerRadius : 0);
    m_preview->setGeometry(rect());
    if (roundedClip && !rect().isEmpty())
        m_preview->setMask(QRegion(rounded(QRectF(rect()), kCornerRadius).toFillPolygon().toPolygon()));
    else
        m_preview->clearMask();
}

void ClipContent::resizeEvent(QResizeEvent *)
{
    // A widget given its size while hidden hears of it only when shown: the layout made then
    // stays.
    if (m_laidOut == size())
        return;
    placePreview();
    relayout();
}

void ClipContent::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The fonts for short and long text are derived from the widget's own, so their line breaks
    // change with it.
    if (event->type() == QEvent::FontChange)
        relayout();
}

void ClipContent::relayout()
{
    // Without a clip the stored size is invalid and equals no real one, so resizeEvent() does not
    // take an empty layout for a finished one. The results below are cleared before the early
    // returns, so that paintEvent() finds nothing left over from the last clip.
    m_laidOut = m_clip ? size() : QSize();
    m_body.reset();
    m_visibleLines = 0;
    m_titleShown.clear();
    m_lastLine.clear();
    m_colorLabelShown.clear();
    if (!m_clip || width() <= 0)
        return;
    const Clip &c = *m_clip;
    if (m_form == Form::color) {
        const QFontMetrics metrics(monospace(13, QFont::Medium));
        m_colorLabelShown = metrics.elidedText(oneLine(m_colorLabel), Qt::ElideRight,
                                               qMax(0, width() - 2 * kColorLabelPadding));
        return;
    }
    if (m_form != Form::shortText && m_form != Form::longText && m_form != Form::code)
        return;

    QFont font;
    qreal spacing = 0;
    int lineWidth = width();
    qreal top = kTextTopPadding;
    qreal bottom = height();
    int maxLines = 0;
    if (m_form == Form::code) {
        font = monospace(13);
        spacing = 5;
        lineWidth = width() - 2 * kCodePadding;
        top = kCodePadding;
        bottom = height() - kCodePadding;
    } else if (m_form == Form::shortText) {
        font = shortTextFont(this->font());
        spacing = 2;
    } else {
        font = pixelFont(this->font(), 14);
        spacing = 4;
        maxLines = kLongTextLines;
        if (!m_title.isEmpty()) {
            const QFont titleFont = pixelFont(this->font(), 15, QFont::Medium);
            m_titleShown = QFontMetrics(titleFont).elidedText(oneLine(m_title), Qt::ElideRight, width());
            top += QFontMetrics(titleFont).height() + kTitleSpacing;
        }
    }
    if (lineWidth <= 0)
        return;

    m_body = std::make_unique<QTextLayout>(layoutText(c.text), font);
    QTextOption option;
    // Code may break inside a word, so a long run without blanks still wraps within the frame;
    // other text breaks only between words.
    option.setWrapMode(m_form == Form::code ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    m_body->setTextOption(option);
    m_body->setCacheEnabled(true);
    const QFontMetricsF metrics(font);
    m_body->beginLayout();
    qreal y = top;
    int lines = 0;
    while (true) {
        // Only the lines that are seen: up to the line limit, and those that fit the area
        // whole (the first always, however small the area).
        if (maxLines && lines == maxLines)
            break;
        QTextLine line = m_body->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(m_form == Form::code ? kCodePadding : 0, y));
        // A line that does not fit has already been created, so it stays in the layout but is not
        // counted; drawing must go by m_visibleLines, not by the layout's own count. In an area 91
        // pixels high, short text with lines of 18 starts them at 7, 27, 47 and 67; a fifth at 87
        // would end at 105, so four are seen.
        if (lines > 0 && y + line.height() > bottom)
            break;
        y += line.height() + spacing;
        ++lines;
    }
    m_body->endLayout();
    m_visibleLines = lines;
    // When text follows the last line drawn, that line ends in "…".
    if (lines > 0) {
        const QTextLine last = m_body->lineAt(lines - 1);
        if (last.textStart() + last.textLength() < m_body->text().size()) {
            QString rest = m_body->text().mid(last.textStart());
            // A line that ends at a break may fit the width, and eliding alone would then add
            // nothing. So "alpha" with "beta" on the next line becomes "alpha …", while a wrapped
            // line runs on into the text after it and is elided at the width.
            const qsizetype lineEnd = rest.indexOf(QChar::LineSeparator);
            if (lineEnd >= 0)
                rest = rest.left(lineEnd) + QStringLiteral(" …");
            m_lastLine = metrics.elidedText(rest, Qt::ElideRight, lineWidth);
        }
    }
}

void ClipContent::paintEvent(QPaintEvent *)
{
    if (!m_clip || m_form == Form::none || m_form == Form::preview)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);

    if (m_form == Form::color) {
        drawRoundedFrame(painter, rect(), kCornerRadius, m_swatch);
        painter.setPen(m_labelColor);
        // This font has to stay the one relayout() measured with, or the elided label no longer
        // fits its width; the same holds for the title's font below.
        painter.setFont(monospace(13, QFont::Medium));
        const QFontMetrics metrics = painter.fontMetrics();
        painter.drawText(QPointF(kColorLabelPadding, height() - kColorLabelPadding - metrics.descent()),
                         m_colorLabelShown);
        return;
    }

    if (m_form == Form::code) {
        drawRoundedFrame(painter, rect(), kCornerRadius, ui::Theme::canvas(scheme));
        painter.setClipRect(rect().adjusted(0, 0, 0, -kCodePadding / 2));
    }
    const QColor color = m_form == Form::code ? codeColor(scheme) : ui::Theme::primary(scheme);
    painter.setPen(color);
    if (!m_titleShown.isEmpty()) {
        painter.setFont(pixelFont(font(), 15, QFont::Medium));
        painter.drawText(QPointF(0, kTextTopPadding + painter.fontMetrics().ascent()), m_titleShown);
    }
    if (!m_body)
        return;
    const int count = m_visibleLines;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = m_body->lineAt(i);
        if (i == count - 1 && !m_lastLine.isEmpty()) {
            // drawText() uses the painter's font, which may still be the title's, whereas
            // QTextLine::draw() uses the layout's.
            painter.setFont(m_body->font());
            painter.drawText(QPointF(line.x(), line.y() + line.ascent()), m_lastLine);
        } else {
            line.draw(&painter, QPointF(0, 0));
        }
    }
}

} // namespace ondrel
