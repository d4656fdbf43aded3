#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipCardWidget.h"
#include "clips/cards/ClipMetadataLine.h"
#include "model/ClipKind.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

constexpr int kClips = 50000;

// A store over a generated library of `clips` clips.
struct StoreRig {
    explicit StoreRig(int clips) : store(dir.filePath(QStringLiteral("library")))
    {
        LibrarySnapshot library = bench::generateLibrary(clips);
        library.preferences.limitEnabled = false;
        store.replaceLibrary(std::move(library));
    }
    QTemporaryDir dir;
    ClipStore store;
    ClipPresentation presentation{store};
};

// Binding one pooled card to the next clip, through the generated library's mix of kinds.
void BM_BindCard(benchmark::State &state)
{
    StoreRig rig(2000);
    ClipCardWidget card(rig.presentation);
    card.resize(280, ClipCardWidget::kHeight);
    card.show();
    QCoreApplication::processEvents();
    qsizetype i = 0;
    const ClipList &clips = rig.store.clips();
    for (auto _ : state) {
        card.bind(clips.ref(i), false);
        i = (i + 1) % clips.size();
    }
}
BENCHMARK(BM_BindCard)->Unit(benchmark::kMicrosecond);

// Binding one pooled card through the card factory by identifier, as the clip areas do, at
// 50,000 clips (the clip looked up in the store, then bound).
void BM_BindCardById(benchmark::State &state)
{
    StoreRig rig(kClips);
    ClipCardFactory factory(rig.presentation);
    std::unique_ptr<QWidget> card(factory.createItem(nullptr));
    card->resize(280, ClipCardWidget::kHeight);
    card->show();
    QCoreApplication::processEvents();
    const ClipList &clips = rig.store.clips();
    qsizetype i = 0;
    for (auto _ : state) {
        factory.bindItem(card.get(), clips.at(i).id, false, false);
        // Spread over the library: the middle and the end as well as the top.
        i = (i + 7919) % clips.size();
    }
}
BENCHMARK(BM_BindCardById)->Unit(benchmark::kMicrosecond);

// Painting one bound card of one kind (the first clip of that kind in the generated library).
void BM_PaintCard(benchmark::State &state)
{
    StoreRig rig(500);
    ClipCardWidget card(rig.presentation);
    card.resize(280, ClipCardWidget::kHeight);
    card.show();
    const ClipKind kind = clipkind::allCases[size_t(state.range(0))];
    ClipRef clip;
    for (qsizetype i = 0; i < rig.store.clips().size() && !clip; ++i)
        if (rig.store.clips().at(i).kind == kind)
            clip = rig.store.clips().ref(i);
    if (!clip) {
        state.SkipWithError("no clip of this kind");
        return;
    }
    card.bind(clip, false);
    QCoreApplication::sendPostedEvents();
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        card.render(&image);
    state.SetLabel(clipkind::id(kind).toStdString());
}
// The generated library holds text, link, image, code and file clips.
BENCHMARK(BM_PaintCard)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

// The metadata summary of a text of `range(0)` KB: the counting stops at its cap.
void BM_MetadataOfText(benchmark::State &state)
{
    QString text;
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, naïve café ");
    while (text.size() < state.range(0) * 1024)
        text += words;
    Clip clip = Clip::create(ClipKind::text, QStringLiteral("T"), text, QString(), QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipMetadataLine::summaryOf(clip, {}));
}
BENCHMARK(BM_MetadataOfText)->Arg(1)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);

// One page down through 50,000 clips in a grid of cards: new cards bound and painted.
void BM_PageDownThroughCards(benchmark::State &state)
{
    StoreRig rig(kClips);
    ClipCardFactory factory(rig.presentation);
    LazyClipArea area(&factory);
    area.resize(1200, 800);
    QList<QUuid> ids;
    ids.reserve(kClips);
    for (const Clip &clip : rig.store.clips())
        ids.append(clip.id);
    area.setSections({ClipSection{QString(), ids}});
    area.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = area.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + area.viewport()->height();
        if (next >= bar->maximum())
            next = 0;
        bar->setValue(next);
        if (state.range(0))
            area.viewport()->repaint();
    }
    state.SetLabel(state.range(0) ? "painted" : "bound");
}
BENCHMARK(BM_PageDownThroughCards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
