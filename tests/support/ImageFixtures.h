#pragma once

#include "DrawingFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>

namespace ondrel::test {

// A PNG that holds only its header (IHDR), an empty data chunk and its end: readers report its
// size, decoding it fails.
// So a test that gets a size or a limit error from it shows that nothing was decoded first.
inline QByteArray headerOnlyPng(quint32 width, quint32 height)
{
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        quint32 length = qToBigEndian(quint32(data.size()));
        out.append(reinterpret_cast<const char *>(&length), 4);
        out.append(type + data);
        quint32 crc = qToBigEndian(crc32(type + data));
        out.append(reinterpret_cast<const char *>(&crc), 4);
        return out;
    };
    QByteArray ihdr;
    const quint32 w = qToBigEndian(width);
    const quint32 h = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char *>(&w), 4);
    ihdr.append(reinterpret_cast<const char *>(&h), 4);
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray()) + chunk("IEND", QByteArray());
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A dark textured disc (radius a fifth of the shorter side plus) on a light textured ground.
inline QImage discOnGround(int width, int height, quint32 seed = 7)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double r = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool inside = std::hypot(x - cx, y - cy) <= r;
            const int base = inside ? 40 : 215;
            const int g = base + int(random.bounded(30)) - 15;
            row[x] = qRgb(g, inside ? g / 2 + 10 : g, inside ? g / 3 : g - 10);
        }
    }
    return image;
}

} // namespace ondrel::test
