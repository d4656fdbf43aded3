#pragma once

#include "ClipContent.h"

namespace ondrel {

class LinkPreviewService;
class PreviewService;

// The previews of the clip cards: pictures, videos and other files as their picture tile
// (cropped to the card; a file with its name under it), SVG clips as their drawing, links as their compact website preview
// block (when a link preview service is given), combined clips as the card form of their
// combined preview. The cards' metadata lines get the media details of the clip's attachments.
class MediaPreviewFactory final : public ClipPreviewFactory {
public:
    explicit MediaPreviewFactory(PreviewService &previews, LinkPreviewService *links = nullptr)
        : m_previews(previews), m_links(links)
    {
    }

    QWidget *createPreview(const Clip &clip, ClipStore &store, QWidget *parent) override;
    bool updatePreview(QWidget *preview, const Clip &clip) override;
    void loadDetails(ClipMetadataLine &line, const Clip &clip) override;
    void dropDetails(ClipMetadataLine &line) override;

private:
    PreviewService &m_previews;
    LinkPreviewService *m_links;
};

} // namespace ondrel
