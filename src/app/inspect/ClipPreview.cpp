/*
 * Builds a fixed-width dialog on one clip from top to bottom: title and details, the content
 * block, the recognised text if there is some, and the buttons. The constructor first works out
 * what can be opened, a local file path and a web address; an empty one leaves its button out.
 * Copying uses the clip given at construction, while editing looks it up again in the store by its
 * identifier. Opening or closing the recognised text recomputes the height through fit(), and a
 * palette change recolours the labels through restyle().
 */
#include "ClipPreview.h"

#include "PreviewBlocks.h"
#include "clipboard/ClipboardService.h"
#include "clips/cards/ClipContent.h"
#include "clips/cards/ClipMetadataLine.h"
#include "imagetools/RecognizedTextCopy.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"
#include "ui/Controls.h"
#include "ui/DesktopFiles.h"
#include "ui/LazyTextView.h"
#include "ui/SheetRouter.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ondrel {

namespace {

constexpr int kTitlePixels = 22;
constexpr int kHeaderSpacing = 12;

// The text as it shows in at most `lines` lines of `width`, the last one ending in "…" when
// more would follow.
QString fitLines(const QString &text, const QFont &font, int width, int lines)
{
    if (text.isEmpty() || width <= 0)
        return text;
    // A title is a line or two: only its start is ever laid out.
    const QString start = text.left(2000);
    QTextLayout layout(start, font);
    layout.beginLayout();
    // Start offsets of the lines laid out, at most `lines` of them. For two lines starting at 0
    // and 30 with a third at 58, the list holds 0 and 30: the first shown line is characters 0 to
    // 29, and the last takes everything from 30 on.
    QList<qsizetype> starts;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    // One line past the limit, asked for only to learn whether text is left over; it is not added
    // to `starts`. Text beyond the 2000 characters laid out counts as left over too, even when
    // those fit.
    QTextLine extra = layout.createLine();
    const bool more = extra.isValid() || start.size() < text.size();
    if (extra.isValid())
        extra.setLineWidth(width);
    layout.endLayout();
    if (!more || starts.isEmpty())
        return text;
    QStringList shown;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i)
        shown.append(start.mid(starts.at(i), starts.at(i + 1) - starts.at(i)).trimmed());
    // The last line holds the rest on one line, cut with "…".
    const QString rest = start.mid(starts.last()).simplified() + (start.size() < text.size() ? QStringLiteral("…") : QString());
    // elidedText leaves a rest that fits as it is, so the "…" added above is what marks a text cut
    // at 2000 characters. simplified() has turned line breaks into spaces, which keeps the rest on
    // one line.
    shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
    return shown.join(u'\n');
}

} // namespace

std::optional<QUrl> ClipPreview::openableLink(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // An address such as "https:a" parses as a scheme and a path: it passes the scheme test yet
    // names no host.
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

int ClipPreview::blockHeight(ClipKind kind, bool showsFile)
{
    switch (kind) {
    case ClipKind::text:
    case ClipKind::code:
    case ClipKind::link:
    case ClipKind::combined:
        return 360;
    case ClipKind::image:
    case ClipKind::color:
        return 320;
    case ClipKind::file:
        return showsFile ? 320 : 360;
    case ClipKind::svg:
        return 420;
    case ClipKind::video:
        return 300;
    }
    // Reached only for a value outside the kinds listed, which gets the height of text.
    return 360;
}

ClipPreview::ClipPreview(const AppDeps &app, const Clip &clip, QWidget *parent)
    : QDialog(parent), m_app(app), m_clip(clip)
{
    setObjectName(QStringLiteral("clip-preview"));
    setWindowTitle(clip.title.isEmpty() ? QStringLiteral("Preview") : clip.title);
    setAccessibleName(QStringLiteral("Clip preview"));
    setWindowModality(Qt::WindowModal);
    // Only the first asset counts, and only when the store resolves it to a local file. Otherwise
    // the path stays empty and buildActions() adds no "Open file".
    if (!clip.assetPaths.isEmpty())
        if (const std::optional<QUrl> url = app.store.assetURL(clip.assetPaths.first()); url && url->isLocalFile())
            m_filePath = url->toLocalFile();
    // The kind is tested first: a text clip that happens to hold an address gets no link button.
    if (clip.kind == ClipKind::link)
        m_link = openableLink(clip.text);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    // The order here is the order on screen. It also matters to the calls that follow: restyle()
    // uses the title, kind and metadata labels without a check, and fit() measures the finished
    // layout.
    buildHeader(column);
    buildBlock(column);
    buildRecognizedText(column);
    buildActions(column);
    restyle();
    fit();
    // The keys start on Copy: Return copies, Tab moves on from there.
    m_copy->setFocus(Qt::OtherFocusReason);
}

// The metadata line's details work is its own child: it stops with the line.
ClipPreview::~ClipPreview() = default;

// Replaces how files and links are opened. An opener left empty falls back to the desktop's own;
// both are looked up at the press, so they may be set after construction.
void ClipPreview::setOpeners(Openers openers)
{
    m_openers = std::move(openers);
}

void ClipPreview::buildHeader(QLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(kHeaderSpacing);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(5);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("clip-preview-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ui::pixelFont(font(), kTitlePixels, QFont::DemiBold));
    m_close = new ui::ToolButton(QStringLiteral("xmark"), QStringLiteral("Close preview"), this);
    // The width the close button leaves to the title, which is why that button is created before
    // the title is set. Anything else added to this row must be subtracted here too, or a
    // shortened title would be too wide.
    const int room = kWidth - 2 * kPadding - kHeaderSpacing - m_close->sizeHint().width();
    m_title->setText(fitLines(m_clip.title, m_title->font(), room, 2));
    // The label may hold a shortened title with a line break in it; assistive technology gets the
    // whole one.
    m_title->setAccessibleName(m_clip.title);
    lines->addWidget(m_title);
    m_kind = new QLabel(clipkind::label(m_clip.kind) + QStringLiteral(" · ") + m_clip.source, this);
    m_kind->setObjectName(QStringLiteral("clip-preview-kind"));
    m_kind->setTextFormat(Qt::PlainText);
    m_kind->setFont(ui::pixelFont(font(), 11));
    lines->addWidget(m_kind);
    m_metadata = new ClipMetadataLine(this);
    m_metadata->setFont(ui::pixelFont(font(), 11));
    m_metadata->bind(m_clip);
    if (m_app.cardPreviews)
        m_app.cardPreviews->loadDetails(*m_metadata, m_clip);
    lines->addWidget(m_metadata);
    row->addLayout(lines, 1);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    // QLayout itself has no addLayout, so the caller must pass a QVBoxLayout; the cast does not
    // check it.
    static_cast<QVBoxLayout *>(column)->addLayout(row);
}

void ClipPreview::buildBlock(QLayout *column)
{
    const bool file = blocks::showsFile(m_app, m_clip);
    m_blockFrame = new blocks::RoundedClip(10, this);
    m_blockFrame->setObjectName(QStringLiteral("clip-preview-block"));
    // Fixed, so the length of the content does not change the height of the dialog.
    m_blockFrame->setFixedHeight(blockHeight(m_clip.kind, file));
    auto *frame = new QVBoxLayout(m_blockFrame);
    frame->setContentsMargins(0, 0, 0, 0);
    if (m_clip.kind == ClipKind::link) {
        // The link panel: the website preview, the caption and the address, on the window colour.
        auto *panel = new ui::CanvasPanel(10, m_blockFrame);
        panel->setObjectName(QStringLiteral("clip-preview-link"));
        auto *stack = new QVBoxLayout(panel);
        stack->setContentsMargins(16, 16, 16, 16);
        stack->setSpacing(14);
        m_block = blocks::make(m_app, m_clip, blocks::Surface::sheet, panel);
        stack->addWidget(m_block);
        m_linkCaption = new QLabel(QStringLiteral("Link"), panel);
        m_linkCaption->setFont(ui::pixelFont(font(), 11, QFont::Medium));
        stack->addWidget(m_linkCaption);
        // The address itself, selectable; laid out only where it shows, however long it is.
        m_linkText = new ui::LazyTextView(panel);
        m_linkText->setObjectName(QStringLiteral("clip-preview-link-text"));
        m_linkText->setFrameShape(QFrame::NoFrame);
        m_linkText->viewport()->setAutoFillBackground(false);
        m_linkText->setFont(ui::pixelFont(font(), 14));
        m_linkText->setText(m_clip.text);
        // The stretch gives the address the height that the website preview and the caption leave
        // over.
        stack->addWidget(m_linkText, 1);
        frame->addWidget(panel);
    } else {
        m_block = blocks::make(m_app, m_clip, blocks::Surface::sheet, m_blockFrame);
        frame->addWidget(m_block);
    }
    column->addWidget(m_blockFrame);
}

void ClipPreview::buildRecognizedText(QLayout *column)
{
    // Blank text adds nothing to the column and leaves the text view unset, which restyle() tests
    // for.
    if (m_clip.ocr.trimmed().isEmpty())
        return;
    m_recognized = new QWidget(this);
    m_recognized->setObjectName(QStringLiteral("recognized-text"));
    auto *stack = new QVBoxLayout(m_recognized);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The button hides itself for a clip that is not an image, so such a clip can show its
    // recognised text here without a way to copy it.
    m_ocrCopy = new RecognizedTextCopyButton(m_app.store, m_app.clipboard, m_clip, m_recognized);
    // A push button in a dialog is auto-default unless told otherwise and would take Return while
    // it has the focus. Turned off here and on the buttons beside Copy, it leaves Return to Copy.
    m_ocrCopy->setAutoDefault(false);
    row->addWidget(m_ocrCopy);
    stack->addLayout(row);
    m_disclosure = new QToolButton(m_recognized);
    m_disclosure->setObjectName(QStringLiteral("recognized-text-toggle"));
    m_disclosure->setText(QStringLiteral("Recognized text"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    stack->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_ocrView = new ui::LazyTextView(m_recognized);
    m_ocrView->setObjectName(QStringLiteral("recognized-text-view"));
    m_ocrView->setFrameShape(QFrame::NoFrame);
    m_ocrView->viewport()->setAutoFillBackground(false);
    m_ocrView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ocrView->setFont(ui::pixelFont(font(), 12));
    m_ocrView->setText(m_clip.ocr);
    m_ocrView->setFixedHeight(kRecognizedTextHeight);
    m_ocrView->hide();
    stack->addWidget(m_ocrView);
    // Opening adds the view's fixed height and the spacing of 8 above it; a hidden view takes no
    // room. The dialog has a fixed size, so without fit() the opened text would have to squeeze
    // into the old height.
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_ocrView->setVisible(open);
        fit();
    });
    column->addWidget(m_recognized);
}

void ClipPreview::buildActions(QLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (!m_filePath.isEmpty()) {
        m_openFile = new QPushButton(QStringLiteral("Open file"), this);
        m_openFile->setObjectName(QStringLiteral("open-file"));
        m_openFile->setAutoDefault(false);
        connect(m_openFile, &QPushButton::clicked, this, &ClipPreview::openFile);
        row->addWidget(m_openFile);
    }
    if (m_link) {
        m_openLink = new QPushButton(QStringLiteral("Open link"), this);
        m_openLink->setObjectName(QStringLiteral("open-link"));
        m_openLink->setAutoDefault(false);
        // An address may disguise where it leads ("https://bank.example@elsewhere.example"):
        // the help text names the host that really opens.
        m_openLink->setToolTip(QStringLiteral("Opens ") + m_link->host(QUrl::FullyDecoded));
        connect(m_openLink, &QPushButton::clicked, this, &ClipPreview::openLink);
        row->addWidget(m_openLink);
    }
    if (m_clip.kind == ClipKind::image && m_app.imageTools) {
        m_imageTools = new QToolButton(this);
        m_imageTools->setObjectName(QStringLiteral("image-tools"));
        m_imageTools->setText(QStringLiteral("Image tools"));
        m_imageTools->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(m_imageTools);
        // Filled again at each opening, so the entries follow what the image tools offer at that
        // moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillImageTools(menu); });
        m_imageTools->setMenu(menu);
        // Filled now as well, so that the entries can be read before the menu opens.
        fillImageTools(menu);
        row->addWidget(m_imageTools);
    }
    row->addStretch(1);
    m_edit = new QPushButton(QStringLiteral("Edit"), this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setAutoDefault(false);
    // Asked once, while the dialog is built: an editor window registered later does not enable the
    // button.
    m_edit->setEnabled(m_app.sheets.hasWindow(SheetRouter::Window::editor));
    connect(m_edit, &QPushButton::clicked, this, &ClipPreview::edit);
    row->addWidget(m_edit);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("copy"));
    ui::makeProminent(m_copy);
    // Return copies.
    m_copy->setDefault(true);
    connect(m_copy, &QPushButton::clicked, this, &ClipPreview::copy);
    row->addWidget(m_copy);
    static_cast<QVBoxLayout *>(column)->addLayout(row);
}

void ClipPreview::fillImageTools(QMenu *menu)
{
    // The image tools add their submenu to a menu; the button's menu holds its entries directly.
    for (QMenu *old : menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    // The submenus of the previous filling are deleted first, and the actions they own go with
    // them. Without that, each opening of the menu would leave another set behind.
    menu->clear();
    // A temporary menu for the image tools to add to. It is destroyed when the method returns,
    // together with the entries that have no submenu, which are not carried over.
    QMenu holder;
    m_app.imageTools(holder, m_clip);
    for (QAction *entry : holder.actions()) {
        if (QMenu *sub = entry->menu()) {
            // The submenu moves to the lasting menu because it may own the actions listed below;
            // left with the holder, they would vanish at the end of the method. Passing its window
            // flags keeps it a popup, since setParent without them would reset them.
            sub->setParent(menu, sub->windowFlags());
            for (QAction *tool : sub->actions())
                menu->addAction(tool);
        }
    }
}

void ClipPreview::copy()
{
    // The clipboard service reports the outcome ("Copied", or the error) through the store.
    m_app.clipboard.copy(m_clip, QStringLiteral("Original"));
}

void ClipPreview::edit()
{
    // The editor opens once the sheet is gone, on the clip as the library holds it by then:
    // an edit made meanwhile is not lost, and a clip deleted meanwhile opens nothing.
    const QUuid id = m_clip.id;
    ClipStore *store = &m_app.store;
    SheetRouter *sheets = &m_app.sheets;
    // The lambda holds the store, the router and the identifier but not the dialog, which may be
    // gone when the timer fires. With the router as context, the call is dropped if the router is
    // destroyed first.
    QTimer::singleShot(kEditDelayMs, sheets, [store, sheets, id] {
        if (const Clip *stored = store->clip(id))
            sheets->edit(*stored);
    });
    reject();
}

void ClipPreview::openFile()
{
    if (m_filePath.isEmpty())
        return;
    // The result is not reported: a file that is gone opens nothing.
    if (m_openers.file)
        m_openers.file(m_filePath);
    else
        desktopfiles::openOriginal(m_filePath);
}

void ClipPreview::openLink()
{
    if (!m_link)
        return;
    if (m_openers.link)
        m_openers.link(*m_link);
    else
        QDesktopServices::openUrl(*m_link);
}

// Sets the dialog to the height its layout asks for at the fixed width. Needed after each change
// of what is visible, since the user cannot resize the dialog.
void ClipPreview::fit()
{
    // Brings the layout up to date now, so that the height read next counts what has just been
    // shown or hidden.
    layout()->activate();
    // When an item's height depends on its width, the plain size hint may assume another width, so
    // the height is asked for at kWidth.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(kWidth, height);
}

// Takes the colours from the current scheme. The link and recognised-text widgets exist only for
// some clips, hence their checks.
void ClipPreview::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor primary = ui::Theme::primary(scheme);
    const QColor secondary = ui::Theme::secondary(scheme);
    ui::setTextColor(m_title, primary);
    ui::setTextColor(m_kind, secondary);
    ui::setTextColor(m_metadata, secondary);
    if (m_linkCaption)
        ui::setTextColor(m_linkCaption, secondary);
    if (m_linkText)
        ui::setTextColor(m_linkText, primary);
    if (m_ocrView)
        ui::setTextColor(m_ocrView, primary);
}

void ClipPreview::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // A palette change may arrive before the header is built; it can be skipped then, because the
    // constructor calls restyle() itself at the end.
    if (event->type() == QEvent::PaletteChange && m_title)
        restyle();
}

// The background colour is looked up at each paint, so it needs no update in restyle().
void ClipPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::sidebar(this));
}

} // namespace ondrel
