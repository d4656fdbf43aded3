#include "CombinedClipPreview.h"

#include "PreviewService.h"

namespace ondrel {

CombinedClipPreview::CombinedClipPreview(PreviewService &previews, const Clip &clip, Surface surface, QWidget *parent)
    : QScrollArea(parent), m_previews(previews), m_surface(surface)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setClip(clip);
}

CombinedClipPreview::~CombinedClipPreview() = default;

void CombinedClipPreview::setClip(const Clip &clip)
{
    m_clip = clip;
    setObjectName(QStringLiteral("combined-preview-") + clip.id.toString(QUuid::WithoutBraces).toUpper());
}

} // namespace ondrel
