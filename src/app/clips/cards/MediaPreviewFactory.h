#pragma once

#include "ClipContent.h"

namespace ondrel {

class PreviewService;

// The previews of the clip cards: pictures, videos and other files as their picture tile
// (cropped to the card), SVG clips as their drawing; links and combined clips keep the
// placeholder. The cards' metadata lines get the media details of the clip's attachments.
class MediaPreviewFactory final : public ClipPreviewFactory {
public:
    explicit MediaPreviewFactory(PreviewService &previews) : m_previews(previews) {}

    QWidget *createPreview(const Clip &clip, ClipStore &store, QWidget *parent) override;
    void loadDetails(ClipMetadataLine &line, const Clip &clip) override;
    void dropDetails(ClipMetadataLine &line) override;

private:
    PreviewService &m_previews;
};

} // namespace ondrel
