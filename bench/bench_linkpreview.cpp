/*
 * Times a link preview from the button press to the paint of its banner, with page and picture
 * coming from a loopback test server. The setup encodes a JPEG, points a made-up host name at the
 * server and builds the preview block, whose child widgets get an event filter. Each iteration
 * forgets the preview, clears the filter's flag, clicks, and runs the event loop until the flag is
 * set or 20 seconds pass.
 */
#include "BenchSupport.h"
#include "LinkPreviewSeam.h"
#include "LoopbackHttpServer.h"
#include "linkpreview/LinkPreviewModel.h"
#include "linkpreview/LinkPreviewService.h"
#include "linkpreview/RichLinkPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

// Waits until the block's banner has painted after a load, by watching paint events.
class BannerPainted final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the widget does, so the flag goes up just ahead of the
        // actual painting. The waiting loop tests it only after processEvents returns.
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("link-preview-banner"))
            painted = true;
        return false;
    }
    bool painted = false;
};

} // namespace

// "Load website preview" pressed to the banner painted, against a server on 127.0.0.1 that
// serves a page with an og:image of 1600 × 900 (the picture is fetched, decoded off the main
// thread and scaled to 640 pixels each time: the preview is removed between iterations).
static void BM_LoadToBannerPainted(benchmark::State &state)
{
    QImage image(1600, 900, QImage::Format_RGB32);
    // A varying pattern keeps the JPEG from shrinking as a flat colour would: pixel (300, 20) gets
    // red 44, green 20 and blue 112.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);

    // The handler refers to the picture's bytes without copying them, so they are declared before
    // the server and outlive it.
    test::LoopbackHttpServer site([&picture](const test::LoopbackHttpServer::Request &request) {
        if (request.path() == "/photo.jpg")
            return test::LoopbackHttpServer::Response{200, {{"Content-Type", "image/jpeg"}}, picture};
        return test::LoopbackHttpServer::Response{
            200, {{"Content-Type", "text/html"}},
            "<html><head><title>Harbour lights</title><meta property=\"og:image\" content=\"/photo.jpg\"></head></html>"};
    });
    LinkPreviewService service;
    auto screen = LinkPreviewTestSeam::install(service);
    screen->resolve(QStringLiteral("site.example"), QHostAddress::LocalHost);
    screen->admit(QHostAddress::LocalHost, site.port());
    Clip clip = Clip::create(ClipKind::link, QStringLiteral("Harbour"), QStringLiteral("http://site.example:%1/").arg(site.port()),
                             QStringLiteral("Browser"), QStringLiteral("org.example.Browser"));
    RichLinkPreview block(service, clip, true);
    block.resize(420, 330);
    block.show();
    BannerPainted watcher;
    // Only widgets that exist now are watched, so the banner must already be among the block's
    // children.
    for (QWidget *child : block.findChildren<QWidget *>())
        child->installEventFilter(&watcher);
    QAbstractButton *load = nullptr;
    for (QAbstractButton *button : block.findChildren<QAbstractButton *>())
        if (button->text() == QLatin1String("Load website preview"))
            load = button;
    if (!load) {
        state.SkipWithError("no load button");
        return;
    }
    for (auto _ : state) {
        // Events left over from removing the old preview run before the flag is cleared; a late
        // repaint of the banner would otherwise end the timing early.
        block.model().forget();
        QCoreApplication::processEvents();
        watcher.painted = false;
        QElapsedTimer clock;
        clock.start();
        load->click();
        while (!watcher.painted && clock.elapsed() < 20'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Wall time, in seconds: 150,000,000 ns becomes 0.15. It includes waiting for the server
        // and for decoding on other threads.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!watcher.painted) {
            state.SkipWithError("the banner never painted");
            return;
        }
    }
}
BENCHMARK(BM_LoadToBannerPainted)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
