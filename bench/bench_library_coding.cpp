/*
 * Measures how long a generated library takes to encode and decode at 1000, 10000 and 50000 clips.
 * Encoding is timed into one byte array, streamed in pieces to a sink, and streamed on a single
 * thread. The input is built before each timed loop, and the size of one document is reported
 * beside the time.
 */
#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "model/LibraryCoding.h"

#include <benchmark/benchmark.h>

using namespace ondrel;

static void BM_EncodeLibrary(benchmark::State &state)
{
    const LibrarySnapshot s = bench::generateLibrary(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray out = coding::encodeLibrary(s);
        bytes = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// What a save does: the document streamed out in pieces (to a file there, counted here), with
// the clips split across threads for a large library. CPU time is the whole process's.
static void streamed(benchmark::State &state, coding::LibraryEncoding how)
{
    const LibrarySnapshot s = bench::generateLibrary(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        // Reset on each pass because the sink adds up pieces: 3 MB and then 2 MB must report 5,
        // however many iterations run.
        bytes = 0;
        coding::encodeLibrary(
            s,
            [&](const char *data, qsizetype n) {
                benchmark::DoNotOptimize(data);
                bytes += n;
            },
            how);
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

static void BM_EncodeLibraryStreamed(benchmark::State &state) { streamed(state, {}); }

// The same on the calling thread alone.
static void BM_EncodeLibraryStreamedSerial(benchmark::State &state) { streamed(state, {.threads = 1}); }

static void BM_DecodeLibrary(benchmark::State &state)
{
    // Encoded once, outside the loop. The timed part covers decoding and also freeing the
    // snapshot, which goes out of scope on each pass.
    const QByteArray data = coding::encodeLibrary(bench::generateLibrary(int(state.range(0))));
    for (auto _ : state) {
        LibrarySnapshot s = coding::decodeLibrary(data);
        benchmark::DoNotOptimize(s.clips.size());
    }
    state.counters["MB"] = double(data.size()) / 1e6;
}

BENCHMARK(BM_EncodeLibrary)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
// The default CPU figure covers the main thread alone and would miss the encoder's workers.
BENCHMARK(BM_EncodeLibraryStreamed)->Arg(1000)->Arg(10000)->Arg(50000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibraryStreamedSerial)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibrary)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
