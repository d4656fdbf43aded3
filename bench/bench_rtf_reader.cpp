#include "BenchSupport.h"
#include "pasteboard/RtfReader.h"

#include <benchmark/benchmark.h>

using namespace ondrel;

// A document like the ones word processors put on the clipboard: tables, fonts and colours,
// then paragraphs of formatted text with accents, Unicode escapes and a link field.
static QByteArray document(qsizetype targetBytes)
{
    QByteArray rtf("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}"
                   "{\\f1\\froman\\fcharset0 Times;}}{\\colortbl;\\red255\\green0\\blue0;}"
                   "{\\*\\generator Writer;}\\pard\\plain\\f0\\fs24 ");
    const QByteArray paragraph(
        "The caf\\'e9 on the corner serves {\\b strong} coffee and {\\i na\\u239?ve} pastries "
        "\\emdash  see {\\field{\\*\\fldinst HYPERLINK \"https://example.com/\"}{\\fldrslt example}} "
        "for the menu.\\tab Price: 3\\'80\\par\n");
    while (rtf.size() + paragraph.size() < targetBytes)
        rtf.append(paragraph);
    rtf.append('}');
    return rtf;
}

static void BM_RtfPlainText(benchmark::State &state)
{
    const QByteArray rtf = document(state.range(0));
    for (auto _ : state) {
        QString text = RtfReader::plainText(rtf);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

BENCHMARK(BM_RtfPlainText)->Arg(10'000)->Arg(1'000'000)->Arg(4'900'000)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
