#pragma once

#include "model/Models.h"
#include "ui/KeyedViewTask.h"

#include <QImage>
#include <QUuid>
#include <QWidget>

class QVariantAnimation;

namespace ondrel {

class PreviewService;

// The picture tile of one clip: a small picture of its first attachment (a video's first frame
// with a play badge, an image scaled down, another file's content when it is a picture or a
// video, else the desktop's thumbnail of it), or the kind's symbol while there is none. `fill`
// crops the picture to cover the tile; otherwise the whole picture fits inside it. The tile
// loads when it is shown and stops loading when it is hidden or goes away; its corner radius is
// the "cornerRadius" property its host may set.
class MediaThumbnail : public QWidget {
    Q_OBJECT
public:
    MediaThumbnail(PreviewService &previews, const Clip &clip, bool fill, QWidget *parent = nullptr);
    ~MediaThumbnail() override;

    const QImage &image() const { return m_image; }
    bool isLoading() const { return m_loading; }
    bool showsPlayBadge() const { return m_kind == ClipKind::video && !m_image.isNull(); }
    // What the load run is keyed by: the clip identifier, the kind and the attachment paths.
    QString loadKey() const;

signals:
    // A load run ended (a picture, the placeholder, or an early stop).
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<void> load(QPointer<MediaThumbnail> self, PreviewService *previews, QStringList paths, ClipKind kind,
                                  QUuid request, KeyedViewTask::Run run);
    void setLoading(bool loading);
    void setImage(const QImage &image);
    // The picture scaled once for the tile's size (cropped or fitted), drawn as it is.
    void rescale();

    PreviewService &m_previews;
    QUuid m_id;
    ClipKind m_kind;
    QStringList m_paths;
    bool m_fill;
    QImage m_image;
    QPixmap m_scaled;
    bool m_loading = false;
    QUuid m_requestID;
    QVariantAnimation *m_spinner;
    KeyedViewTask m_task{this};
};

} // namespace ondrel
