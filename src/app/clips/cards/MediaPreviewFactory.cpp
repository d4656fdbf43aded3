#include "MediaPreviewFactory.h"

#include "ClipMetadataLine.h"
#include "io/AssetPaths.h"
#include "linkpreview/RichLinkPreview.h"
#include "previews/CombinedClipPreview.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "store/ClipStore.h"
#include "ui/KeyedViewTask.h"

namespace ondrel {

namespace {

// The details work of one metadata line, a child of the line: one run per clip and attachments.
class DetailsLoader final : public QObject {
public:
    explicit DetailsLoader(ClipMetadataLine &line) : QObject(&line) { setObjectName(QStringLiteral("details-loader")); }

    void load(PreviewService &previews, ClipMetadataLine &line, const Clip &clip)
    {
        const QStringList paths = line.paths();
        const QString key = clip.id.toString(QUuid::WithoutBraces).toUpper() + paths.join(QString());
        m_task.start(key, [&previews, &line, id = clip.id, kind = clip.kind, paths](KeyedViewTask::Run run) {
            return details(&previews, &line, id, kind, paths, std::move(run));
        });
    }
    void abort() { m_task.abort(); }

private:
    static QCoro::Task<void> details(PreviewService *previews, QPointer<ClipMetadataLine> line, QUuid id, ClipKind kind,
                                     QStringList paths, KeyedViewTask::Run run)
    {
        // Resolving follows links on the disk, for up to 2,000 files of a combined clip: on the pool.
        const QString folder = previews->store().directory();
        QCoro::Task<QStringList> resolving = previews->run(run.token(), [folder, paths](const CancellationToken &token) {
            QStringList files;
            for (const QString &stored : paths) {
                token.throwIfCancelled();
                if (const std::optional<QString> path = AssetPaths::resolve(folder, stored))
                    files << *path;
            }
            return files;
        });
        QStringList files;
        try {
            files = co_await resolving;
        } catch (...) {
            co_return;
        }
        if (!line || !run.isCurrent())
            co_return;
        if (files.isEmpty()) {
            line->setMediaDetails(id, QString());
            co_return;
        }
        QCoro::Task<QString> measuring = previews->mediaDetails(files, kind, run.token());
        QString details = co_await measuring;
        if (!line || !run.isCurrent())
            co_return;
        line->setMediaDetails(id, details);
    }

    KeyedViewTask m_task{this};
};

DetailsLoader *loaderOf(ClipMetadataLine &line)
{
    return line.findChild<DetailsLoader *>(QStringLiteral("details-loader"), Qt::FindDirectChildrenOnly);
}

} // namespace

QWidget *MediaPreviewFactory::createPreview(const Clip &clip, ClipStore &store, QWidget *parent)
{
    switch (clip.kind) {
    case ClipKind::image:
    case ClipKind::file:
    case ClipKind::video:
        return new MediaThumbnail(m_previews, clip, true, parent);
    case ClipKind::svg:
        return new SVGPreview(m_previews, clip.text, parent);
    case ClipKind::combined:
        return new CombinedClipPreview(m_previews, clip, CombinedClipPreview::Surface::card, parent);
    case ClipKind::link:
        if (m_links)
            return new RichLinkPreview(*m_links, clip, false, parent);
        return ClipPreviewFactory::placeholders().createPreview(clip, store, parent);
    default:
        return ClipPreviewFactory::placeholders().createPreview(clip, store, parent);
    }
}

bool MediaPreviewFactory::updatePreview(QWidget *preview, const Clip &clip)
{
    auto *combined = qobject_cast<CombinedClipPreview *>(preview);
    if (!combined || clip.kind != ClipKind::combined)
        return false;
    combined->setClip(clip);
    return true;
}

void MediaPreviewFactory::loadDetails(ClipMetadataLine &line, const Clip &clip)
{
    DetailsLoader *loader = loaderOf(line);
    if (!loader)
        loader = new DetailsLoader(line);
    loader->load(m_previews, line, clip);
}

void MediaPreviewFactory::dropDetails(ClipMetadataLine &line)
{
    if (DetailsLoader *loader = loaderOf(line))
        loader->abort();
}

} // namespace ondrel
