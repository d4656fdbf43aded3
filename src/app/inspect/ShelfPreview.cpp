/*
 * Lays out one clip as a column: a rounded frame holding the kind's block, a copy button for
 * images, and the metadata line. The constructor builds the column once, and buildContent() fills
 * the frame. When setClip() brings an edited record, it compares contentKey() with the stored key
 * to decide between replacing the block and updating it in place.
 */
#include "ShelfPreview.h"

#include "PreviewBlocks.h"
#include "clips/cards/ClipContent.h"
#include "clips/cards/ClipMetadataLine.h"
#include "imagetools/RecognizedTextCopy.h"
#include "model/ClipKind.h"
#include "ui/Theme.h"
#include "util/Uuid.h"

#include <QVBoxLayout>

namespace ondrel {

ShelfPreview::ShelfPreview(const AppDeps &app, const Clip &clip, QWidget *parent)
    : QWidget(parent), m_app(app), m_clip(clip)
{
    setObjectName(QStringLiteral("panel-preview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    m_frame = new blocks::RoundedClip(kCornerRadius, this);
    m_frame->setObjectName(QStringLiteral("panel-preview-content"));
    // buildContent() adds the block to this layout, so it has to exist before the first call.
    new QVBoxLayout(m_frame);
    m_frame->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_frame, 1);
    if (clip.kind == ClipKind::image) {
        m_copy = new RecognizedTextCopyButton(app.store, app.clipboard, clip, this);
        column->addWidget(m_copy, 0, Qt::AlignLeft);
    }
    m_metadata = new ClipMetadataLine(this);
    m_metadata->setFont(ui::pixelFont(font(), 11));
    column->addWidget(m_metadata);
    buildContent();
    m_metadata->bind(clip);
    if (app.cardPreviews)
        app.cardPreviews->loadDetails(*m_metadata, clip);
    ui::setTextColor(m_metadata, ui::Theme::secondary(this));
}

void ShelfPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The null check covers a palette change that arrives before the constructor has created the
    // line.
    if (event->type() == QEvent::PaletteChange && m_metadata)
        ui::setTextColor(m_metadata, ui::Theme::secondary(this));
}

// The metadata line's details work is its own child: it stops with the line.
ShelfPreview::~ShelfPreview() = default;

// The key joins id, kind and, for some kinds, the text or the attachment paths. Marking an image
// clip as a favorite leaves its key unchanged, so the picture is not rebuilt.
QString ShelfPreview::contentKey(const Clip &clip)
{
    QString key = uuidText(clip.id) + u'|' + QString::fromLatin1(clipkind::rawValue(clip.kind));
    switch (clip.kind) {
    case ClipKind::link:
    case ClipKind::color:
        // A link's website preview is identified by the clip and its text; a colour is its text.
        return key + u'|' + clip.text;
    case ClipKind::image:
    case ClipKind::file:
    case ClipKind::video:
        return key + u'|' + clip.assetPaths.join(u'\n');
    case ClipKind::text:
    case ClipKind::code:
    case ClipKind::svg:
    case ClipKind::combined:
        // These follow the clip in place (the writing view reads the library itself).
        return key;
    }
    return key;
}

void ShelfPreview::setClip(const Clip &clip)
{
    // The widget stays bound to the clip it was made with; a record with another id is ignored.
    if (clip.id != m_clip.id)
        return;
    // Stored before the rebuild, because buildContent() reads m_clip and not the argument.
    m_clip = clip;
    if (contentKey(clip) != m_key) {
        buildContent();
    } else {
        blocks::follow(m_content, clip);
    }
    if (m_copy)
        m_copy->setClip(clip);
    m_metadata->bind(clip);
    if (m_app.cardPreviews)
        m_app.cardPreviews->loadDetails(*m_metadata, clip);
}

void ShelfPreview::buildContent()
{
    m_key = contentKey(m_clip);
    // Deleting the old block also takes it out of the frame's layout. On the first call the
    // pointer is null and nothing happens.
    delete m_content;
    m_content = makeContent(m_frame);
    m_frame->layout()->addWidget(m_content);
    // A layout shows a new child of a visible parent only later, so a replacement block is shown
    // here at once.
    m_content->show();
}

QWidget *ShelfPreview::makeContent(QWidget *parent)
{
    // Without the link service, make() returns the writing view, which gets no inset. The inset
    // frame is of no type follow() knows, which is fine because a link's changed text changes the
    // key and rebuilds the block.
    if (m_clip.kind == ClipKind::link && m_app.linkPreviews) {
        auto *inset = new QWidget(parent);
        inset->setObjectName(QStringLiteral("panel-link-preview"));
        auto *box = new QVBoxLayout(inset);
        box->setContentsMargins(kLinkInset, kLinkInset, kLinkInset, kLinkInset);
        box->addWidget(blocks::make(m_app, m_clip, blocks::Surface::shelf, inset), 1);
        return inset;
    }
    return blocks::make(m_app, m_clip, blocks::Surface::shelf, parent);
}

} // namespace ondrel
