#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "model/LibraryCoding.h"
#include "store/AtomicFile.h"
#include "store/ClipStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ondrel;

namespace {

// A library folder holding a saved library of `count` clips.
std::unique_ptr<QTemporaryDir> savedLibrary(int count)
{
    auto dir = std::make_unique<QTemporaryDir>();
    ClipStore store(dir->path());
    store.setSnapshot(bench::generateLibrary(count));
    if (!store.save())
        qFatal("could not save the library");
    return dir;
}

} // namespace

// Opening: read library.json, decode it and prune.
static void BM_OpenLibrary(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    for (auto _ : state) {
        ClipStore store(dir->path());
        benchmark::DoNotOptimize(store.clips().size());
    }
}

// One save of an unchanged library: encode, read and decode the file on disk, write the backup
// and the new file, then the orphan cleanup.
static void BM_Save(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    for (auto _ : state) {
        if (!store.save())
            state.SkipWithError("save failed");
    }
}

// A new clip through ClipStore::insert: de-duplication over the whole library (no clip is
// equal, so the scan runs to the end), 20 smart rules, pruning, publishing and the save.
static void BM_InsertAndSave(benchmark::State &state)
{
    const auto dir = savedLibrary(int(state.range(0)));
    ClipStore store(dir->path());
    LibrarySnapshot withRules = store.snapshot();
    for (int i = 0; i < 20; ++i) {
        SmartRule rule = SmartRule::create();
        rule.contains = QStringLiteral("invoice %1").arg(i);
        if (i % 2)
            rule.source = QStringLiteral("org.example.mail");
        rule.favorite = true;
        withRules.rules.append(rule);
    }
    store.setSnapshot(std::move(withRules));
    int n = 0;
    for (auto _ : state) {
        const auto result = store.insert(Clip::create(ClipKind::text, QString(), QStringLiteral("new clip %1").arg(++n),
                                                      QStringLiteral("Editor"), QStringLiteral("org.example.editor")));
        if (!result.stored() || result.deduplicated)
            state.SkipWithError("insert failed");
    }
}

// The atomic private write alone, for the size of a library file of that many clips.
static void BM_AtomicWrite(benchmark::State &state)
{
    const QByteArray bytes = coding::encodeLibrary(bench::generateLibrary(int(state.range(0))));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    for (auto _ : state)
        AtomicFile::write(path, bytes);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

BENCHMARK(BM_OpenLibrary)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndSave)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
