/*
 * Builds the widget that shows one clip. make() picks a widget class from the clip's kind and
 * falls back to the writing view when that choice yields nothing. After the clip's record changes,
 * follow() hands the new data to an existing block of the two types that can take it. RoundedClip
 * is a separate frame that clips whatever is placed inside it.
 */
#include "PreviewBlocks.h"

#include "linkpreview/RichLinkPreview.h"
#include "previews/ColorPreviewView.h"
#include "previews/MediaBackend.h"
#include "previews/CombinedClipPreview.h"
#include "previews/FilePreview.h"
#include "previews/MediaThumbnail.h"
#include "previews/SVGWithMarkupPreview.h"
#include "previews/VideoPreview.h"
#include "store/ClipStore.h"
#include "writing/WritingTextPreview.h"

#include <QPainterPath>
#include <QRegion>

namespace ondrel::blocks {

bool showsFile(const AppDeps &app, const Clip &clip)
{
    // The empty check must come first, because first() needs a non-empty list.
    return !clip.assetPaths.isEmpty() && app.store.assetURL(clip.assetPaths.first()).has_value();
}

QWidget *make(const AppDeps &app, const Clip &clip, Surface surface, QWidget *parent)
{
    const bool shelf = surface == Surface::shelf;
    QWidget *block = nullptr;
    PreviewService *previews = app.previews;
    switch (clip.kind) {
    case ClipKind::text:
    case ClipKind::code:
        break;
    case ClipKind::link:
        if (app.linkPreviews)
            block = new RichLinkPreview(*app.linkPreviews, clip, !shelf, parent);
        break;
    case ClipKind::image:
        if (previews)
            block = new MediaThumbnail(*previews, clip, false, parent);
        break;
    case ClipKind::color:
        block = new ColorPreviewView(app.clipboard, app.store, clip, parent);
        break;
    case ClipKind::file:
        if (previews && showsFile(app, clip))
            block = new FilePreview(*previews, clip, parent);
        break;
    case ClipKind::svg:
        if (previews)
            block = new SVGWithMarkupPreview(*previews, clip.text, shelf, parent);
        break;
    case ClipKind::video:
        if (previews)
            block = new VideoPreview(VideoPreview::Deps{*previews}, clip, parent);
        break;
    case ClipKind::combined:
        if (previews)
            block = new CombinedClipPreview(*previews, clip,
                                            shelf ? CombinedClipPreview::Surface::shelf
                                                  : CombinedClipPreview::Surface::library,
                                            parent);
        break;
    }
    // A null block covers text and code, a service pointer that is null, and a file that does not
    // resolve. A video clip with no preview service therefore still gets a widget.
    if (!block)
        block = new WritingTextPreview(app, clip, shelf, parent);
    return block;
}

void follow(QWidget *block, const Clip &clip)
{
    // The cast looks at the widget actually built, not at the clip's kind: a drawing that fell
    // back to the writing view matches neither branch and is left alone.
    if (auto *drawing = qobject_cast<SVGWithMarkupPreview *>(block))
        drawing->setSource(clip.text);
    else if (auto *combined = qobject_cast<CombinedClipPreview *>(block))
        combined->setClip(clip);
}

RoundedClip::RoundedClip(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void RoundedClip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The mask is in the widget's own coordinates and does not scale, so it is rebuilt on every
    // resize.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace ondrel::blocks
