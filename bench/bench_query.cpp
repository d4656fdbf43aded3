/*
 * Times the library logic without a user interface: filtering and sorting, grouping into sections,
 * and merging two libraries. The filter and group benchmarks read one shared list of clips that is
 * built on first use and never changed afterwards, while the merge generates its own two
 * snapshots. Inputs are prepared before the timing loops, so the figures cover the ClipLogic call
 * and the release of its result.
 */
#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "logic/ClipLogic.h"

#include <benchmark/benchmark.h>

#include <QLocale>

using namespace ondrel;

namespace {

// 50,000 generated clips, with a few pinned and a handful of source applications.
const QList<Clip> &library()
{
    static const QList<Clip> clips = [] {
        // Sets the default locale for the whole process, so code that asks for it later gets US
        // English whatever the machine uses.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QList<Clip> clips = bench::generateLibrary(50000).clips.toList();
        static const QString apps[][2] = {{QStringLiteral("Firefox"), QStringLiteral("firefox-esr")},
                                          {QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")},
                                          {QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
                                          {QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")}};
        for (qsizetype i = 0; i < clips.size(); ++i) {
            Clip &c = clips[i];
            // Each application gets every fourth clip: clip 5 comes from Terminal, since 5 % 4 is
            // 1.
            c.source = apps[i % 4][0];
            c.sourceBundleID = apps[i % 4][1];
            // Pins clips 0, 997, 1994 and so on, 51 of 50,000. As 997 % 4 is 1, successive pinned
            // clips go through the four applications in turn.
            c.pinned = i % 997 == 0;
        }
        return clips;
    }();
    return clips;
}

// Only the query and the sorting vary between the registered cases; the other filter arguments are
// fixed. The found counter shows how many clips the time was spent on returning.
void BM_Filter(benchmark::State &state, const QString &query, const QString &sorting)
{
    const QList<Clip> &clips = library();
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<Clip> result =
            ClipLogic::filter(clips, query, std::nullopt, u"All apps", false, std::nullopt, sorting);
        found = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["found"] = double(found);
}

void BM_Groups(benchmark::State &state, const QString &by)
{
    const QList<Clip> sorted =
        ClipLogic::filter(library(), u"", std::nullopt, u"All apps", false, std::nullopt, u"Newest");
    // A named zone with daylight saving time, independent of the machine's own, so some of its
    // days have 23 or 25 hours.
    const DayCalendar calendar(QTimeZone("Europe/Berlin"));
    // Taken from the first sorted clip and not from the clock, which ties the day sections to the
    // library's own dates. first() needs the filter to have returned at least one clip.
    const Date now = sorted.first().createdAt;
    qsizetype sections = 0;
    for (auto _ : state) {
        const QList<ClipGroup> groups = ClipLogic::groups(sorted, by, calendar, now);
        sections = groups.size();
        benchmark::DoNotOptimize(groups.constData());
    }
    state.counters["sections"] = double(sections);
}

void BM_Merge(benchmark::State &state)
{
    const LibrarySnapshot local = bench::generateLibrary(50000, 1);
    // Starting from a copy gives both sides the same clips, so the merge has pairs to match.
    LibrarySnapshot remote = local;
    // Remote: every tenth clip edited later, 2,000 new clips.
    for (qsizetype i = 0; i < remote.clips.size(); i += 10) {
        Clip edited = remote.clips[i];
        // Five seconds make the remote side the later one in each edited pair.
        edited.modifiedAt = edited.modifiedAt.addingSeconds(5);
        remote.clips.replace(i, std::move(edited));
    }
    const LibrarySnapshot extra = bench::generateLibrary(2000, 2);
    // Appended after the edits, so none of the new clips is among those edited above.
    for (const ClipRef &ref : extra.clips.refs())
        remote.clips.append(ref);
    for (auto _ : state) {
        const LibrarySnapshot merged = ClipLogic::merge(local, remote);
        benchmark::DoNotOptimize(merged.clips.size());
    }
}

} // namespace

// The typical query: a kind token and a word.
BENCHMARK_CAPTURE(BM_Filter, kind_and_term_newest, QStringLiteral("@link invoice"), QStringLiteral("Newest"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, kind_and_missing_term, QStringLiteral("@code nowhere"), QStringLiteral("Newest"))
    ->Unit(benchmark::kMillisecond);
// Combines a kind, one of the applications assigned in library() and a word.
BENCHMARK_CAPTURE(BM_Filter, kind_app_term_most_used, QStringLiteral("@text @slack meeting"),
                  QStringLiteral("Most used"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, term_only, QStringLiteral("invoice"), QStringLiteral("Newest"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, missing_term_scans_everything, QStringLiteral("nowhere"), QStringLiteral("Newest"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, accented_term, QStringLiteral("résumé"), QStringLiteral("Newest"))
    ->Unit(benchmark::kMillisecond);
// The three empty queries differ only in their sorting, so comparing them shows what each order
// costs.
BENCHMARK_CAPTURE(BM_Filter, empty_newest, QString(), QStringLiteral("Newest"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, empty_manual, QString(), QStringLiteral("Manual"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, empty_title, QString(), QStringLiteral("Title"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Groups, by_date, QStringLiteral("Date"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Groups, by_source, QStringLiteral("Source app"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

// No application class is passed here, as nothing in these benchmarks uses widgets.
int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
