/*
 * Makes the card widget that suits a clip's kind and fills metadata lines with measured media
 * details. Kinds without a widget of their own go to the placeholder factory. For details,
 * loadDetails() gives the line a DetailsLoader, which resolves the stored paths on the pool, has
 * the files measured and passes the text to setMediaDetails(). The line must be bound to the clip
 * first, as the loader takes the paths from it. After each wait the loader checks that the line
 * still exists and the run is current, so a late result is dropped.
 */
#include "MediaPreviewFactory.h"

#include "ClipMetadataLine.h"
#include "ElidedLabel.h"
#include "io/AssetPaths.h"
#include "linkpreview/RichLinkPreview.h"
#include "previews/CombinedClipPreview.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "store/ClipStore.h"
#include "ui/KeyedViewTask.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFileInfo>

namespace ondrel {

namespace {

// The details work of one metadata line, a child of the line: one run per clip and attachments.
class DetailsLoader final : public QObject {
public:
    // As a child of the line the loader is deleted with it; the object name is what loaderOf()
    // searches for.
    explicit DetailsLoader(ClipMetadataLine &line) : QObject(&line) { setObjectName(QStringLiteral("details-loader")); }

    void load(PreviewService &previews, ClipMetadataLine &line, const Clip &clip)
    {
        const QStringList paths = line.paths();
        // The paths are part of the key, so the same clip with other attachments gets a different
        // one.
        const QString key = clip.id.toString(QUuid::WithoutBraces).toUpper() + paths.join(QString());
        // The id, kind and paths are copied because the work goes on after load() returns, when
        // the clip may be gone.
        m_task.start(key, [&previews, &line, id = clip.id, kind = clip.kind, paths](KeyedViewTask::Run run) {
            return details(&previews, &line, id, kind, paths, std::move(run));
        });
    }
    void abort() { m_task.abort(); }

private:
    // Static and with its values passed by copy: a coroutine keeps such parameters across its
    // waits, while the lambda that called it may be gone by then. The QPointer turns null when the
    // line is deleted; previews is a plain pointer and must outlive the run.
    static QCoro::Task<void> details(PreviewService *previews, QPointer<ClipMetadataLine> line, QUuid id, ClipKind kind,
                                     QStringList paths, KeyedViewTask::Run run)
    {
        // Resolving follows links on the disk, for up to 2,000 files of a combined clip: on the pool.
        const QString folder = previews->store().directory();
        QCoro::Task<QStringList> resolving = previews->run(run.token(), [folder, paths](const CancellationToken &token) {
            QStringList files;
            for (const QString &stored : paths) {
                token.throwIfCancelled();
                // A path that does not resolve is left out, and the others still count.
                if (const std::optional<QString> path = AssetPaths::resolve(folder, stored))
                    files << *path;
            }
            return files;
        });
        QStringList files;
        try {
            files = co_await resolving;
        } catch (...) {
            // A cancelled or failed job leaves the line as it is.
            co_return;
        }
        if (!line || !run.isCurrent())
            co_return;
        // With nothing to measure, empty details bring back the line's fallback summary.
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

// A file on a card: its picture tile, and under it the file's name (the clip's title, else the
// name of its first attachment) in one line, so that two files of the same kind can be told
// apart. The tile takes the host's corner radius.
class FileCardPreview final : public QWidget {
public:
    static constexpr int kNameHeight = 14;
    static constexpr int kSpacing = 5;

    FileCardPreview(PreviewService &previews, const Clip &clip, QWidget *parent)
        : QWidget(parent), m_tile(new MediaThumbnail(previews, clip, true, this)), m_name(new ElidedLabel(this))
    {
        setObjectName(QStringLiteral("file-card-preview"));
        m_name->setObjectName(QStringLiteral("file-name"));
        m_name->setFont(ui::pixelFont(font(), 11));
        QString name = clip.title;
        // A title of blanks counts as none: with a first attachment "a/b.pdf" the name is "b.pdf".
        if (name.trimmed().isEmpty() && !clip.assetPaths.isEmpty())
            name = QFileInfo(clip.assetPaths.first()).fileName();
        m_name->setFullText(name);
        restyle();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The radius is copied only here, so one set on this widget later reaches the tile at the
        // next resize.
        m_tile->setProperty("cornerRadius", property("cornerRadius"));
        // A height of 140 gives a tile of 121 and puts the name at 126. Below 19 the tile has no
        // height.
        const int tileHeight = qMax(0, height() - kNameHeight - kSpacing);
        m_tile->setGeometry(0, 0, width(), tileHeight);
        m_name->setGeometry(0, tileHeight + kSpacing, width(), kNameHeight);
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    void restyle() { ui::setTextColor(m_name, ui::Theme::secondary(this)); }

    MediaThumbnail *m_tile;
    ElidedLabel *m_name;
};

DetailsLoader *loaderOf(ClipMetadataLine &line)
{
    // DetailsLoader has no Q_OBJECT, so findChild() cannot tell it from another QObject by type;
    // the name has to.
    return line.findChild<DetailsLoader *>(QStringLiteral("details-loader"), Qt::FindDirectChildrenOnly);
}

} // namespace

QWidget *MediaPreviewFactory::createPreview(const Clip &clip, ClipStore &store, QWidget *parent)
{
    switch (clip.kind) {
    case ClipKind::image:
    case ClipKind::video:
        return new MediaThumbnail(m_previews, clip, true, parent);
    case ClipKind::file:
        return new FileCardPreview(m_previews, clip, parent);
    case ClipKind::svg:
        return new SVGPreview(m_previews, clip.text, parent);
    case ClipKind::combined:
        return new CombinedClipPreview(m_previews, clip, CombinedClipPreview::Surface::card, parent);
    case ClipKind::link:
        // Without a link service a link gets the placeholder.
        if (m_links)
            return new RichLinkPreview(*m_links, clip, false, parent);
        return ClipPreviewFactory::placeholders().createPreview(clip, store, parent);
    default:
        return ClipPreviewFactory::placeholders().createPreview(clip, store, parent);
    }
}

bool MediaPreviewFactory::updatePreview(QWidget *preview, const Clip &clip)
{
    // The cast gives null for any other widget, and for null itself. False means that the preview
    // was not changed.
    auto *combined = qobject_cast<CombinedClipPreview *>(preview);
    if (!combined || clip.kind != ClipKind::combined)
        return false;
    combined->setClip(clip);
    return true;
}

void MediaPreviewFactory::loadDetails(ClipMetadataLine &line, const Clip &clip)
{
    DetailsLoader *loader = loaderOf(line);
    // Made on first use and then kept, so a line has one loader whose task serves all its later
    // clips.
    if (!loader)
        loader = new DetailsLoader(line);
    loader->load(m_previews, line, clip);
}

// Stops the work but keeps both the loader and the text on the line. A line that never loaded
// details has nothing to stop.
void MediaPreviewFactory::dropDetails(ClipMetadataLine &line)
{
    if (DetailsLoader *loader = loaderOf(line))
        loader->abort();
}

} // namespace ondrel
