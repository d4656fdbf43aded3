#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "pasteboard/CombinedPreviewProjection.h"
#include "previews/CombinedClipPreview.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

constexpr int kClips = 50000;
constexpr int kParts = 2000;

QByteArray picturePng(int n)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n * 37 % 360, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString writeAsset(const QString &library, const QByteArray &bytes, const QString &name)
{
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString relative = QStringLiteral("Assets/") + folder + u'/' + name;
    QDir().mkpath(library + QStringLiteral("/Assets/") + folder);
    QFile file(library + u'/' + relative);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return relative;
}

// 50,000 clips and one combined clip of 2,000 parts, each a few lines of text and one
// attachment: pictures, with every fourth a document and every tenth missing.
struct CombinedLibrary {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("library"));
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<PreviewService> previews;
    Clip combined;

    CombinedLibrary()
    {
        LibrarySnapshot library = bench::generateLibrary(kClips);
        library.preferences.limitEnabled = false;
        QList<Clip> clips;
        clips.reserve(library.clips.size() + 1);
        for (const Clip &clip : library.clips)
            clips.append(clip);
        store = std::make_unique<ClipStore>(folder);
        QList<CombinedPart> parts;
        QList<QByteArray> pictures;
        for (int i = 0; i < 8; ++i)
            pictures.append(picturePng(i));
        for (int p = 0; p < kParts; ++p) {
            QString path;
            if (p % 10 == 9)
                path = QStringLiteral("Assets/%1/gone.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            else if (p % 4 == 3)
                path = writeAsset(folder, "%PDF-1.4 part " + QByteArray::number(p), QStringLiteral("part-%1.pdf").arg(p));
            else
                path = writeAsset(folder, pictures.at(p % pictures.size()), QStringLiteral("part-%1.png").arg(p));
            parts.append(CombinedPart(QStringLiteral("Part %1: the notes of this step, a line or two long, with a few "
                                                     "more words so that it wraps in the sheet.")
                                          .arg(p),
                                      {path}));
        }
        combined = Clip::create(ClipKind::combined, QStringLiteral("Combined"), QString(), QString(), QString());
        combined.parts = parts;
        clips.append(combined);
        library.clips = ClipList(clips);
        store->replaceLibrary(std::move(library));
        store->flush();
        previews = std::make_unique<PreviewService>(*store);
    }
};

CombinedLibrary &library()
{
    static CombinedLibrary shared;
    return shared;
}

// The combined clip opened at the library surface in the sheet's 660 × 360 and scrolled from its
// first row to its last, a quarter of the viewport per frame. Each frame's main-thread work (the
// scroll, rows made and let go, checks and pictures that arrived, the paint) is timed; the pool
// works between frames.
void BM_CombinedPreviewScroll(benchmark::State &state)
{
    CombinedLibrary &rig = library();
    std::vector<double> frames;
    double openMs = 0;
    int mostRows = 0;
    {
        // The process's first window pays once for the fonts, the style and the native window
        // system; the application has paid that long before a sheet opens.
        CombinedClipPreview warm(*rig.previews, rig.combined, CombinedClipPreview::Surface::library);
        warm.resize(660, 360);
        warm.show();
        warm.repaint();
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        frames.clear();
        QElapsedTimer open;
        open.start();
        CombinedClipPreview preview(*rig.previews, rig.combined, CombinedClipPreview::Surface::library);
        preview.resize(660, 360);
        preview.show();
        preview.repaint();
        openMs = open.nsecsElapsed() / 1e6;
        QScrollBar *bar = preview.verticalScrollBar();
        const int step = std::max(1, preview.viewport()->height() / 4);
        QElapsedTimer frame;
        while (true) {
            frame.start();
            bar->setValue(bar->value() + step);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            preview.viewport()->repaint();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            mostRows = std::max(mostRows, preview.madeRows());
            if (bar->value() >= bar->maximum())
                break;
            QThread::msleep(4); // the rest of a 60 Hz frame, when the workers run
        }
    }
    state.counters["open_ms"] = openMs;
    bench::reportFrames(state, std::move(frames));
    state.counters["rows_made_max"] = mostRows;
}
BENCHMARK(BM_CombinedPreviewScroll)->Iterations(1)->Unit(benchmark::kSecond);

// A card of the combined clip made and shown (what binding its card in the grid costs).
void BM_CombinedCard(benchmark::State &state)
{
    CombinedLibrary &rig = library();
    for (auto _ : state) {
        CombinedClipPreview card(*rig.previews, rig.combined, CombinedClipPreview::Surface::card);
        card.resize(260, 120);
        card.show();
        card.repaint();
    }
}
BENCHMARK(BM_CombinedCard)->Unit(benchmark::kMillisecond);

// The projection alone (what the metadata line pays for the clip's files).
void BM_CombinedProjection(benchmark::State &state)
{
    CombinedLibrary &rig = library();
    for (auto _ : state) {
        CombinedPreviewProjection projection(rig.combined);
        benchmark::DoNotOptimize(projection.items().size());
    }
}
BENCHMARK(BM_CombinedProjection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
