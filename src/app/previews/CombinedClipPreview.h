#pragma once

#include "model/Models.h"

#include <QScrollArea>

namespace ondrel {

class PreviewService;

// Every part of a combined clip in one scrolling column: each part's text and each of its
// attachments as a row of its own. Shown on a clip card, in the quick panel's and the shelf's
// preview, and in the clip preview sheet; the surface sets the sizes and which controls show.
class CombinedClipPreview : public QScrollArea {
    Q_OBJECT
public:
    enum class Surface { card, shelf, library };

    CombinedClipPreview(PreviewService &previews, const Clip &clip, Surface surface, QWidget *parent = nullptr);
    ~CombinedClipPreview() override;

    Surface surface() const { return m_surface; }
    // Shows the clip as it is now; rows whose part and attachment did not change keep what they
    // loaded.
    void setClip(const Clip &clip);

private:
    PreviewService &m_previews;
    Surface m_surface;
    Clip m_clip;
};

} // namespace ondrel
