// Capture of a copied 1920 x 1080 screenshot with a window's worth of text: from the poll that
// notices the change to the image clip committed in the library (acceptance test, text
// recognition, staging, commit and save). Reported as elapsed time and seconds per megapixel.
#include "LibraryGenerator.h"
#include "capture/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeWorkspace.h"
#include "store/ClipStore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace ondrel;

namespace {

QStringList words()
{
    return QStringLiteral("clipboard history library window search filter collection pinned favourite source "
                          "application image text link colour code snippet reminder shortcut settings privacy "
                          "capture automatic manual import export archive folder document preview column board "
                          "the a of and to in for with on from by is are was this that")
        .split(u' ');
}

// A desktop with a title bar, sidebar, toolbar and two columns of body text; `variant` changes
// the text so that no two captures are equal.
QByteArray screenshot(int variant)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    QRandomGenerator rng(quint32(42 + variant));
    const QStringList vocabulary = words();
    auto sentence = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(vocabulary[int(rng.bounded(vocabulary.size()))]);
        out.first()[0] = out.first()[0].toUpper();
        return out.join(u' ');
    };
    p.fillRect(0, 0, 1920, 36, QColor(52, 56, 64));
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(16, 24, QStringLiteral("Project notes - window %1").arg(variant));
    p.fillRect(0, 36, 280, 1044, QColor(230, 232, 236));
    p.setPen(QColor(30, 30, 30));
    for (int i = 0; i < 24; ++i)
        p.drawText(24, 76 + i * 38, sentence(2));
    font.setPixelSize(16);
    p.setFont(font);
    for (int col = 0; col < 2; ++col)
        for (int line = 0; line < 34; ++line)
            p.drawText(312 + col * 800, 130 + line * 27, sentence(9));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

constexpr double kMegapixels = 1920.0 * 1080.0 / 1e6;

void BM_CaptureScreenshotImage(benchmark::State &state)
{
    QTemporaryDir dir;
    ClipStore store(dir.path());
    LibrarySnapshot library = bench::generateLibrary(int(state.range(0)));
    library.preferences.captureApproved = true;
    library.preferences.paused = false;
    library.preferences.captureMode = CaptureMode::automatic;
    library.preferences.limitEnabled = false;
    library.preferences.retentionDays = 0;
    if (!library.preferences.allowedCaptureKinds.contains(ClipKind::image))
        library.preferences.allowedCaptureKinds.append(ClipKind::image);
    store.setSnapshot(std::move(library));
    if (!store.save()) {
        state.SkipWithError("could not save the library");
        return;
    }
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                        QStringLiteral("Editor"), 1});
    ClipboardService service(store, {&board, &workspace});
    service.resetCaptureBaseline();

    int variant = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray png = screenshot(++variant);
        board.copyFromOtherApplication({{QStringLiteral("image/png"), png}});
        const qsizetype before = store.clips().size();
        QElapsedTimer elapsed;
        elapsed.start();
        state.ResumeTiming();

        service.poll();
        QCoreApplication::processEvents();
        while (service.importGate().occupied() || store.clips().size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        state.PauseTiming();
        seconds += double(elapsed.nsecsElapsed()) / 1e9;
        const Clip &clip = store.clips().constFirst();
        if (store.clips().size() != before + 1 || clip.kind != ClipKind::image || clip.ocr.isEmpty()) {
            state.SkipWithError("the screenshot was not saved with its text");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["s_per_MP"] = benchmark::Counter(seconds / double(state.iterations()) / kMegapixels);
    state.counters["PNG_KiB"] = double(screenshot(0).size()) / 1024.0;
}

BENCHMARK(BM_CaptureScreenshotImage)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
