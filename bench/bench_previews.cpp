/*
 * Times the main-thread side of clip previews: scrolling a grid of cards, showing a picture tile
 * again, and drawing a very large SVG. The three benchmarks share one library, which the first
 * call of library() builds by writing picture files, filling a store and putting the preview
 * service and card factory on top. The thumbnail cache belongs to that shared service, so what one
 * benchmark loads can still be there for the next. Code that waits for a worker's result has to
 * process events while it waits.
 */
#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipPresentation.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

constexpr int kClips = 50000;
// Must not exceed kClips: the quotient kClips / kImages spaces the images (here one in 10), and a
// quotient of 0 would make the modulo in MediaLibrary divide by zero.
constexpr int kImages = 5000;

// Encoded once in memory and written to every picture file, so each file costs the same to decode.
// The channels wrap at 256: pixel (300, 10) has red 44, green 10 and blue 54.
QByteArray photoPng()
{
    QImage image(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives each picture a folder of its own and returns the path without the library folder, which is
// the form stored in assetPaths.
QString writeAsset(const QString &library, const QByteArray &bytes, int n)
{
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString relative = QStringLiteral("Assets/") + folder + QStringLiteral("/photo-%1.png").arg(n);
    QDir().mkpath(library + QStringLiteral("/Assets/") + folder);
    QFile file(library + u'/' + relative);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return relative;
}

// 50,000 clips, every tenth an image with its own 1200 × 900 picture file.
struct MediaLibrary {
    // Member order matters: folder is derived from dir, and the later members refer to the earlier
    // ones. Destruction runs in reverse, so the card factory, the previews and the store are gone
    // before the temporary directory is removed.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("library"));
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<PreviewService> previews;
    std::unique_ptr<MediaPreviewFactory> cards;

    MediaLibrary()
    {
        LibrarySnapshot library = bench::generateLibrary(kClips);
        library.preferences.limitEnabled = false;
        const QByteArray photo = photoPng();
        int images = 0;
        QList<Clip> clips;
        clips.reserve(library.clips.size());
        for (int i = 0; i < library.clips.size(); ++i) {
            Clip clip = library.clips.at(i);
            // Clip 0 gets photo-0.png, clip 10 gets photo-1.png, and so on until kImages files are
            // written.
            const bool image = i % (kClips / kImages) == 0 && images < kImages;
            if (image) {
                clip.kind = ClipKind::image;
                clip.text.clear();
                clip.assetPaths = {writeAsset(folder, photo, images++)};
            } else if (clip.kind == ClipKind::image || clip.kind == ClipKind::video || clip.kind == ClipKind::file) {
                // The remaining generated media clips become text without asset paths, so the only
                // image clips are those with a picture written above.
                clip.kind = ClipKind::text;
                clip.assetPaths.clear();
            }
            clips.append(std::move(clip));
        }
        library.clips = ClipList(clips);
        store = std::make_unique<ClipStore>(folder);
        store->replaceLibrary(std::move(library));
        store->flush();
        previews = std::make_unique<PreviewService>(*store);
        cards = std::make_unique<MediaPreviewFactory>(*previews);
    }
};

// Built on the first call and not at start-up; the benchmarks call it before their timing loops,
// so the build is not in their figures.
MediaLibrary &library()
{
    static MediaLibrary shared;
    return shared;
}

// The grid scrolled from the first clip to the last, one step of a quarter viewport per frame:
// each frame's main-thread work (the scroll, the cards bound, the pictures and details that
// arrived handed to their cards, the paint) is timed; the workers decode between frames.
void BM_ScrollMediaGrid(benchmark::State &state)
{
    MediaLibrary &rig = library();
    ClipPresentation presentation{*rig.store};
    // 0: the placeholders, for comparison; 1: the media previews.
    presentation.previews = state.range(0) ? static_cast<ClipPreviewFactory *>(rig.cards.get()) : nullptr;
    // Declared before the area, which keeps a pointer to it, so that the area is destroyed first.
    ClipCardFactory factory(presentation);
    LazyClipArea area(&factory);
    area.resize(1200, 800);
    area.show();
    QList<QUuid> ids;
    for (const Clip &clip : rig.store->clips())
        ids.append(clip.id);
    area.setSections({{QString(), ids}});
    // Delivers the pending show and layout events before the viewport height and the scroll range
    // are read.
    QCoreApplication::processEvents();
    QScrollBar *bar = area.verticalScrollBar();
    // An 800-pixel viewport gives steps of 200. The minimum of 1 keeps the scroll moving; a step
    // of 0 would never reach the end.
    const int step = std::max(1, area.viewport()->height() / 4);
    std::vector<double> frames;
    qint64 maxCost = 0;
    for (auto _ : state) {
        bar->setValue(0);
        frames.clear();
        QElapsedTimer frame;
        while (true) {
            frame.start();
            // The scroll bar clamps to its maximum, so the last step may be shorter and the loop
            // still ends: with a maximum of 1000 and a step of 300 the frames stop at 300, 600,
            // 900 and 1000.
            bar->setValue(bar->value() + step);
            // Layout requests go first, then whatever else is queued; repaint() paints at once,
            // which keeps the painting inside this frame's time.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            area.viewport()->repaint();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            // Sampled every frame because a cache can drop entries, and its cost at the end may be
            // below the peak.
            maxCost = std::max(maxCost, rig.previews->thumbnails().totalCost());
            if (bar->value() >= bar->maximum())
                break;
            QThread::msleep(4); // the rest of a 60 Hz frame, when the workers run
        }
    }
    bench::reportFrames(state, std::move(frames));
    state.counters["cache_max_MiB"] = double(maxCost) / (1024 * 1024);
    state.counters["cache_entries"] = rig.previews->thumbnails().count();
    state.SetLabel(state.range(0) ? "media previews" : "placeholders");
}
BENCHMARK(BM_ScrollMediaGrid)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A picture tile shown a second time: made, shown and painted with its picture from the cache.
void BM_ThumbnailFromCache(benchmark::State &state)
{
    MediaLibrary &rig = library();
    Clip clip;
    for (const Clip &c : rig.store->clips())
        if (c.kind == ClipKind::image) {
            clip = c;
            break;
        }
    {
        // Fills the cache before timing starts, with the same clip and size as the timed tiles.
        // The wait gives up after 10 seconds.
        MediaThumbnail first(*rig.previews, clip, true);
        first.resize(256, 120);
        first.show();
        QElapsedTimer wait;
        wait.start();
        while (first.image().isNull() && wait.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    for (auto _ : state) {
        MediaThumbnail tile(*rig.previews, clip, true);
        tile.resize(256, 120);
        tile.show();
        tile.repaint();
        // The timed loop does not call processEvents(), so a picture still being loaded by a
        // worker would be missing here and the run is reported as an error.
        if (tile.image().isNull())
            state.SkipWithError("not from the cache");
    }
}
BENCHMARK(BM_ThumbnailFromCache)->Unit(benchmark::kMicrosecond);

// A drawing of 1,000,000 characters: how long the main thread is held at once while it is cut,
// cleaned and drawn (a 1 ms timer measures the gaps between event-loop turns), and the time until
// the drawing shows.
void BM_LargeSvgMainThread(benchmark::State &state)
{
    MediaLibrary &rig = library();
    QString markup = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">");
    int n = 0;
    // Stopping 100 characters short leaves room for one more rectangle and the closing tag, so the
    // markup stays just under a million characters.
    while (markup.size() < 1'000'000 - 100)
        markup += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"4\" height=\"4\" fill=\"#%3\"/>")
                      .arg(n % 1000)
                      .arg((n / 1000) % 1000)
                      .arg(QString::number(0x100000 + (n * 2654435761u) % 0xEFFFFF, 16));
    markup += QStringLiteral("</svg>");
    double worstStall = 0;
    double drawMs = 0;
    for (auto _ : state) {
        markup.replace(markup.size() - 7, 1, QChar(u'a' + (n++ % 20))); // a new markup every round
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        double stall = 0;
        QTimer tick;
        tick.setInterval(1);
        // The connection ends with tick, which is declared after the locals captured here and so
        // is destroyed before them.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            stall = std::max(stall, (now - last) / 1e6);
            last = now;
        });
        tick.start();
        SVGPreview preview(*rig.previews, markup);
        preview.resize(600, 400);
        bool drawn = false;
        QObject::connect(&preview, &SVGPreview::drawn, [&] { drawn = true; });
        preview.show();
        const qint64 shown = clock.nsecsElapsed();
        // The timer cannot fire while the preview is built and shown, so that stretch is entered
        // by hand. Resetting last keeps the first tick from counting it again: with 12 ms of
        // building and a tick at 13.5 ms, the gaps are 12 and 1.5, not 13.5.
        stall = std::max(stall, shown / 1e6);
        last = shown;
        while (!drawn && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drawMs = clock.nsecsElapsed() / 1e6;
        worstStall = std::max(worstStall, stall);
    }
    // The stall is the worst of all rounds, while the drawing time is that of the last round
    // alone.
    state.counters["main_stall_max_ms"] = worstStall;
    state.counters["drawn_after_ms"] = drawMs;
}
BENCHMARK(BM_LargeSvgMainThread)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
