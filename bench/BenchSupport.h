#pragma once


#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace ondrel::bench {

// Reports the frames of a scroll (each frame's main-thread milliseconds): their number, the
// longest, the 99th percentile and the median.
inline void reportFrames(benchmark::State &state, std::vector<double> frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
    state.counters["frame_max_ms"] = frames.back();
    state.counters["frame_p99_ms"] = frames[size_t(frames.size() * 0.99)];
    state.counters["frame_median_ms"] = frames[frames.size() / 2];
}

// A 1920 x 1080 desktop with a title bar, sidebar, toolbar and two columns of body text, as a
// PNG; `variant` changes the words so that no two pictures are equal.
inline QByteArray screenshotPng(int variant = 0)
{
    const QStringList vocabulary =
        QStringLiteral("clipboard history library window search filter collection pinned favourite source "
                       "application image text link colour code snippet reminder shortcut settings privacy "
                       "capture automatic manual import export archive folder document preview column board "
                       "the a of and to in for with on from by is are was this that")
            .split(u' ');
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    QRandomGenerator rng(quint32(42 + variant));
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

    font.setPixelSize(14);
    p.setFont(font);
    for (int i = 0; i < 8; ++i) {
        p.setPen(QColor(120, 120, 130));
        p.drawRect(312 + i * 150, 52, 132, 30);
        p.setPen(QColor(30, 30, 30));
        p.drawText(324 + i * 150, 72, sentence(1));
    }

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

// The main of every benchmark program: an offscreen GUI application (images and fonts; a
// QApplication for widgets), then the registered benchmarks.
template <typename Application = QGuiApplication>
int runBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ondrel::bench
