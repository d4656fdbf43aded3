#include "BenchSupport.h"
#include "clips/ClipItemFactory.h"
#include "clips/LazyClipArea.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

constexpr int kClips = 50000;

// The simplest item worth laying out: a label in a layout.
class LabelFactory : public ClipItemFactory {
public:
    QWidget *createItem(QWidget *parent) override
    {
        auto *item = new QWidget(parent);
        auto *layout = new QVBoxLayout(item);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(new QLabel(item));
        layout->addStretch();
        return item;
    }
    void bindItem(QWidget *item, const QUuid &id, bool selected, bool) override
    {
        auto *label = item->findChild<QLabel *>();
        label->setText(id.toString(QUuid::WithoutBraces));
        label->setEnabled(!selected);
    }
};

QList<QUuid> makeIds(int count)
{
    QList<QUuid> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    return ids;
}

// A shown grid of 1200 x 800 (four columns) holding `ids` in one untitled section.
struct Rig {
    explicit Rig(ClipAreaMode mode = ClipAreaMode::grid) : area(&factory)
    {
        area.setMode(mode);
        area.resize(1200, 800);
        area.show();
        QCoreApplication::processEvents();
    }
    LabelFactory factory;
    LazyClipArea area;
};

// Grouped by day: sections of 120 clips with titles.
QList<ClipSection> byDay(const QList<QUuid> &ids)
{
    QList<ClipSection> sections;
    for (qsizetype i = 0, day = 0; i < ids.size(); i += 120, ++day)
        sections.append({QStringLiteral("Day %1").arg(day), ids.mid(i, 120)});
    return sections;
}

// A whole new list of 50,000 clips (another filter, another sort).
void BM_SetSections(benchmark::State &state)
{
    Rig rig;
    const bool grouped = state.range(0) != 0;
    const QList<QUuid> a = makeIds(kClips);
    const QList<QUuid> b = makeIds(kClips);
    const QList<ClipSection> first = grouped ? byDay(a) : QList<ClipSection>{{QString(), a}};
    const QList<ClipSection> second = grouped ? byDay(b) : QList<ClipSection>{{QString(), b}};
    bool flip = false;
    for (auto _ : state) {
        rig.area.setSections(flip ? first : second);
        flip = !flip;
    }
    state.SetLabel(grouped ? "grouped by day, 120 a day" : "one section");
}
BENCHMARK(BM_SetSections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A capture while the user is scrolled half way down: the same list with one clip at the top,
// the view held on what the user looks at.
void BM_SetSectionsInsertAtTop(benchmark::State &state)
{
    Rig rig;
    const QList<QUuid> ids = makeIds(kClips);
    rig.area.setSections({{QString(), ids}});
    rig.area.scrollToCentre(ids[kClips / 2]);
    // Alternating between the list with and without the new clip; both keep the view.
    const QList<ClipSection> without{{QString(), ids}};
    const QList<ClipSection> with{{QString(), QList<QUuid>{QUuid::createUuid()} + ids}};
    bool flip = false;
    for (auto _ : state) {
        rig.area.setSections(flip ? without : with);
        flip = !flip;
    }
}
BENCHMARK(BM_SetSectionsInsertAtTop)->Unit(benchmark::kMillisecond);

// Every clip in view deleted while scrolled half way down: none of them is left to hold the
// view, which looks for them in one pass over the list and then stays where it was.
void BM_SetSectionsDeleteInView(benchmark::State &state)
{
    Rig rig;
    const QList<QUuid> ids = makeIds(kClips);
    QList<QUuid> fewer = ids;
    fewer.remove(kClips / 2 - 40, 80);
    const QList<ClipSection> all{{QString(), ids}};
    const QList<ClipSection> remaining{{QString(), fewer}};
    for (auto _ : state) {
        state.PauseTiming();
        rig.area.setSections(all);
        rig.area.scrollToCentre(ids[kClips / 2]);
        state.ResumeTiming();
        rig.area.setSections(remaining);
    }
}
BENCHMARK(BM_SetSectionsDeleteInView)->Unit(benchmark::kMillisecond);

// One wheel step near the end of the list: items rebound and laid out, then (with the
// argument 1) the frame painted.
void BM_ScrollStepAtEnd(benchmark::State &state)
{
    Rig rig(state.range(1) ? ClipAreaMode::list : ClipAreaMode::grid);
    const bool paint = state.range(0) != 0;
    const QList<QUuid> ids = makeIds(kClips);
    rig.area.setSections({{QString(), ids}});
    QScrollBar *bar = rig.area.verticalScrollBar();
    const int step = 3 * bar->singleStep();
    bar->setValue(bar->maximum() - 10 * step);
    int direction = 1;
    int n = 0;
    for (auto _ : state) {
        bar->setValue(bar->value() + direction * step);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (paint)
            rig.area.viewport()->repaint();
        if (++n % 8 == 0)
            direction = -direction;
    }
    state.SetLabel(std::string(state.range(1) ? "list" : "grid") + (paint ? ", painted" : ""));
}
BENCHMARK(BM_ScrollStepAtEnd)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// Keyboard focus moved to the last clip: found, centred, items bound.
void BM_ScrollToCentreLast(benchmark::State &state)
{
    Rig rig;
    const QList<QUuid> ids = makeIds(kClips);
    rig.area.setSections(byDay(ids));
    for (auto _ : state) {
        state.PauseTiming();
        rig.area.verticalScrollBar()->setValue(0);
        state.ResumeTiming();
        rig.area.scrollToCentre(ids.constLast());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK(BM_ScrollToCentreLast)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
