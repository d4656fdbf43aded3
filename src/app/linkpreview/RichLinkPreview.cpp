/*
 * Lays out, paints and updates the preview block. The constructor builds the child widgets once;
 * afterwards refresh() sets texts, pictures and visibility from the clip and the model, and
 * restyle() sets fonts and colours. A click on a button goes to the model, whose changed signal
 * leads back to refresh(), so a button never updates a widget directly. Show and hide events
 * prepare the model and cancel its load. The query methods at the end read the widgets' state back
 * rather than the model's.
 */
#include "RichLinkPreview.h"

#include "LinkPreviewModel.h"
#include "LinkPreviewService.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <cmath>

#include <QEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ondrel {

namespace {

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QToolButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    // refresh() renames the load button later and has to set both the text and this name.
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

// The picture as a tile (scaled to fill 64 × 72), or the compass symbol on the canvas colour.
class RichLinkPreview::Leading final : public QWidget {
public:
    explicit Leading(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Hides QWidget::show(): on this class the name sets the picture, and the owner uses
    // setVisible() to show or hide the widget. A null picture selects the compass and its smaller
    // square.
    void show(const QImage &picture)
    {
        m_picture = picture;
        setFixedSize(picture.isNull() ? QSize(kSymbolTile, kSymbolTile) : kTileSize);
        // Needed when the size stays the same, as from one picture to the next, since no resize
        // then causes a repaint.
        update();
    }
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Scheme scheme = ui::Theme::schemeOf(this);
        if (!m_picture.isNull()) {
            painter.setClipPath(roundedPath(rect(), 8));
            // The picture covers the whole tile and its overhang is clipped: 200 × 100 in a 64 ×
            // 72 tile becomes 144 × 72, placed at x = -40, so 40 are cut at each side.
            const QSizeF filled = QSizeF(m_picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
            painter.drawImage(target, m_picture);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::Theme::canvas(scheme));
        painter.drawPath(roundedPath(rect(), 10));
        const QColor tint = scheme == ui::Scheme::dark ? QColor(0xA9, 0xE9, 0xFF) : QColor(0xA9, 0xE9, 0xFF).darker(160);
        const QPixmap symbol = ui::Symbols::pixmap(QStringLiteral("safari"), 28, tint, devicePixelRatioF(), ui::Symbols::Weight::light);
        painter.drawPixmap(QPointF((width() - 28) / 2.0, (height() - 28) / 2.0), symbol);
    }

private:
    QImage m_picture;
};

// The picture scaled to fit the full width, at most 180 high, with rounded corners.
class RichLinkPreview::Banner final : public QWidget {
public:
    explicit Banner(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Leaves the height alone; the owner has to set it from heightAt() after a new picture.
    void show(const QImage &picture)
    {
        m_picture = picture;
        update();
    }
    // The height the picture takes at this width.
    int heightAt(int width) const
    {
        if (m_picture.isNull() || m_picture.width() <= 0)
            return 0;
        // A 1200 × 630 picture takes 158 at a width of 300 (157.5 rounded up), and at 600 the 315
        // it would need are capped at 180. The qreal keeps the division from truncating.
        return std::min(kBannerHeight, int(std::ceil(qreal(width) * m_picture.height() / m_picture.width())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // When the height was capped, the picture is narrower than the banner: 1200 × 630 in 600 ×
        // 180 becomes about 343 wide, starting near x = 129. The clip follows the picture's
        // rectangle, not the widget's, so the picture's own corners are rounded.
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, 0), fitted);
        painter.setClipPath(roundedPath(target, 8));
        painter.drawImage(target, m_picture);
    }

private:
    QImage m_picture;
};

RichLinkPreview::RichLinkPreview(LinkPreviewService &service, const Clip &clip, bool expanded, QWidget *parent)
    : QWidget(parent), m_clip(clip), m_expanded(expanded), m_model(new LinkPreviewModel(service, this))
{
    setObjectName(QStringLiteral("link-preview-") + uuidText(clip.id));
    setAccessibleName(QStringLiteral("Website preview"));

    auto *outer = new QVBoxLayout(this);
    // No side margins, so the banner is as wide as the block and width() can serve for its height
    // in refresh() and resizeEvent().
    outer->setContentsMargins(0, 6, 0, 0);
    outer->setSpacing(12);
    m_banner = new Banner(this);
    m_banner->setObjectName(QStringLiteral("link-preview-banner"));
    outer->addWidget(m_banner);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, 0);
    m_leading = new Leading(this);
    m_leading->setObjectName(QStringLiteral("link-preview-picture"));
    row->addWidget(m_leading, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(7);
    column->setContentsMargins(0, 0, 0, 0);
    m_domain = new QLabel(this);
    m_domain->setTextFormat(Qt::PlainText);
    // Ignored lets the label take the width it is given, so a long host cannot force the block
    // wider.
    m_domain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_title = new QLabel(this);
    // The label's default would detect markup and render it; a title that comes from a web page is
    // shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    column->addWidget(m_domain);
    column->addWidget(m_title);

    m_loadingRow = new QWidget(this);
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(7);
    m_progress = new QProgressBar(m_loadingRow);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(32, 6);
    m_progress->setAccessibleName(QStringLiteral("Loading website preview"));
    m_loadingText = new QLabel(QStringLiteral("Loading preview…"), m_loadingRow);
    m_cancel = plainButton(QStringLiteral("Cancel"), m_loadingRow);
    loading->addWidget(m_progress, 0, Qt::AlignVCenter);
    loading->addWidget(m_loadingText, 0, Qt::AlignVCenter);
    loading->addWidget(m_cancel, 0, Qt::AlignVCenter);
    loading->addStretch(1);
    column->addWidget(m_loadingRow);

    m_remove = plainButton(QStringLiteral("Remove preview"), this);
    m_load = plainButton(QStringLiteral("Load website preview"), this);
    m_load->setToolTip(QStringLiteral("Contacts this website and its media hosts only when you load the preview. The preview stays in memory."));
    m_load->setAccessibleDescription(QStringLiteral("Sends a request to this website. No preview is fetched automatically."));
    column->addWidget(m_remove, 0, Qt::AlignLeft);
    column->addWidget(m_load, 0, Qt::AlignLeft);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    column->addWidget(m_message);
    column->addStretch(1);
    row->addLayout(column, 1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(m_cancel, &QToolButton::clicked, m_model, &LinkPreviewModel::cancel);
    connect(m_remove, &QToolButton::clicked, m_model, &LinkPreviewModel::forget);
    connect(m_load, &QToolButton::clicked, m_model, &LinkPreviewModel::load);
    connect(m_model, &LinkPreviewModel::changed, this, &RichLinkPreview::refresh);
    restyle();
    refresh();
}

RichLinkPreview::~RichLinkPreview()
{
    // hideEvent() does not cover this: once ~QWidget runs, this class's override is no longer
    // called. The model and the labels are children, deleted only then, so they still exist if
    // cancelling leads to refresh().
    m_model->cancel();
}

void RichLinkPreview::setClip(const Clip &clip)
{
    // Compared before m_clip is overwritten, and prepare() comes after, because identity() reads
    // m_clip. A new title alone only refreshes. A hidden block is not prepared here; showEvent()
    // does it when the block appears.
    const bool changed = clip.id != m_clip.id || clip.text != m_clip.text;
    m_clip = clip;
    setObjectName(QStringLiteral("link-preview-") + uuidText(clip.id));
    if (changed && isVisible())
        m_model->prepare(identity());
    refresh();
}

QString RichLinkPreview::domainOf(const QString &text)
{
    const QUrl url(text::trimmed(text), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host() : QString();
    return host.isEmpty() ? QStringLiteral("Link") : host;
}

void RichLinkPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->prepare(identity());
}

void RichLinkPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->cancel();
}

void RichLinkPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height depends on the width alone, so a further resize it causes arrives at the same
    // value and the layout settles.
    m_banner->setFixedHeight(m_banner->heightAt(width()));
}

void RichLinkPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle() changes the children's fonts and palettes, not this widget's, so it does not bring
    // itself here again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void RichLinkPreview::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor secondary = ui::Theme::secondary(scheme);
    const QColor accent = ui::Theme::accent();
    m_domain->setFont(ui::pixelFont(font(), 10));
    ui::setTextColor(m_domain, secondary);
    m_title->setFont(ui::pixelFont(font(), 14, QFont::Medium));
    // Room for two lines; read after setFont(), and again on each restyle, as the line height
    // follows the font.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2);
    m_loadingText->setFont(ui::pixelFont(font(), 10));
    ui::setTextColor(m_loadingText, secondary);
    m_message->setFont(ui::pixelFont(font(), 9));
    m_message->setMaximumHeight(QFontMetrics(m_message->font()).lineSpacing() * 2);
    ui::setTextColor(m_message, secondary);
    for (QToolButton *button : {m_cancel, m_load, m_remove}) {
        button->setFont(ui::pixelFont(font(), 10));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, button == m_remove ? secondary : accent);
        button->setPalette(palette);
    }
    m_load->setIcon(ui::Symbols::icon(QStringLiteral("network"), accent));
    m_remove->setIcon(ui::Symbols::icon(QStringLiteral("eye.slash"), secondary));
}

void RichLinkPreview::refresh()
{
    const LinkPreviewModel &model = *m_model;
    const std::optional<FetchedLinkPreview> &preview = model.preview();
    const QImage picture = preview ? preview->image : QImage();
    // The picture goes to one place only: expanded to the banner, compact to the tile. Expanded
    // without a picture, the banner is hidden and the leading widget shows the compass.
    m_banner->show(m_expanded ? picture : QImage());
    m_banner->setFixedHeight(m_banner->heightAt(width()));
    m_banner->setVisible(m_expanded && !picture.isNull());
    m_leading->show(m_expanded ? QImage() : picture);
    m_leading->setVisible(!(m_expanded && !picture.isNull()));

    const QString domain = domainOf(m_clip.text);
    m_domain->setText(preview ? preview->originalDomain : domain);
    m_title->setText(preview ? preview->title : (m_clip.title.isEmpty() ? domain : m_clip.title));

    m_loadingRow->setVisible(model.loading());
    m_remove->setVisible(!model.loading() && preview.has_value());
    // The loading row, "Remove preview" and this button exclude one another. With no load running,
    // no preview and an address the model does not allow, none of them shows.
    const bool offerLoad = !model.loading() && !preview && model.allowed();
    m_load->setVisible(offerLoad);
    const QString loadText = model.message().isEmpty() ? QStringLiteral("Load website preview") : QStringLiteral("Retry preview");
    m_load->setText(loadText);
    m_load->setAccessibleName(loadText);
    m_message->setText(model.message());
    m_message->setVisible(!model.message().isEmpty());
}

QString RichLinkPreview::domainLine() const { return m_domain->text(); }
QString RichLinkPreview::titleLine() const { return m_title->text(); }
// isVisibleTo() ignores whether the block itself is on screen, so these answers also hold before
// it is shown; isVisible() would be false then.
QString RichLinkPreview::messageLine() const { return m_message->isVisibleTo(this) ? m_message->text() : QString(); }
bool RichLinkPreview::showsBanner() const { return m_banner->isVisibleTo(this); }
bool RichLinkPreview::showsTile() const { return m_leading->isVisibleTo(this) && m_leading->showsPicture(); }
bool RichLinkPreview::showsSymbol() const { return m_leading->isVisibleTo(this) && !m_leading->showsPicture(); }

QStringList RichLinkPreview::controls() const
{
    QStringList shown;
    // The loading row adds its label as well as its button.
    if (m_loadingRow->isVisibleTo(this))
        shown << m_loadingText->text() << m_cancel->text();
    if (m_remove->isVisibleTo(this))
        shown << m_remove->text();
    if (m_load->isVisibleTo(this))
        shown << m_load->text();
    return shown;
}

} // namespace ondrel
