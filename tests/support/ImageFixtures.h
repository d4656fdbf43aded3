#pragma once

#include "DrawingFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>

namespace ondrel::test {

// One PNG chunk: its length, type, data and checksum.
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    quint32 length = qToBigEndian(quint32(data.size()));
    out.append(reinterpret_cast<const char *>(&length), 4);
    out.append(type + data);
    quint32 crc = qToBigEndian(crc32(type + data));
    out.append(reinterpret_cast<const char *>(&crc), 4);
    return out;
}

inline QByteArray pngHeader(quint32 width, quint32 height, int depth, int colourType)
{
    QByteArray ihdr;
    const quint32 w = qToBigEndian(width);
    const quint32 h = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char *>(&w), 4);
    ihdr.append(reinterpret_cast<const char *>(&h), 4);
    ihdr.append(char(depth)).append(char(colourType)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
}

// A PNG that holds only its header (IHDR), an empty data chunk and its end: readers report its
// size, decoding it fails.
// So a test that gets a size or a limit error from it shows that nothing was decoded first.
inline QByteArray headerOnlyPng(quint32 width, quint32 height)
{
    return pngHeader(width, height, 8, 6) + pngChunk("IDAT", QByteArray()) + pngChunk("IEND", QByteArray());
}

// The PNG colour types.
enum class PngColour { grey = 0, rgb = 2, palette = 3, greyAlpha = 4, rgba = 6 };

// A PNG written sample by sample, in any colour type and bit depth (Qt's writer makes only a
// few of them): `sample(x, channel)` gives each channel of column x (every row is the same),
// at most 2^depth - 1; for a palette picture the one channel is the index into `palette`
// (RGB triples) and `alphas` (tRNS, one byte an entry). `texts` become tEXt chunks.
template <typename Sample>
QByteArray pngOf(int width, int height, PngColour colour, int depth, Sample &&sample, const QList<QColor> &palette = {},
                 const QByteArray &alphas = {}, const QList<QPair<QByteArray, QByteArray>> &texts = {})
{
    const int channels = colour == PngColour::rgba        ? 4
                         : colour == PngColour::rgb       ? 3
                         : colour == PngColour::greyAlpha ? 2
                                                          : 1;
    QByteArray row(1, char(0)); // no filter
    quint32 bits = 0;
    int held = 0;
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
            const quint32 value = quint32(sample(x, c));
            if (depth == 16) {
                row.append(char(value >> 8)).append(char(value & 0xFF));
                continue;
            }
            bits = (bits << depth) | (value & ((1u << depth) - 1));
            held += depth;
            if (held == 8) {
                row.append(char(bits));
                bits = 0;
                held = 0;
            }
        }
    }
    if (held > 0)
        row.append(char(bits << (8 - held)));
    QByteArray raw;
    for (int y = 0; y < height; ++y)
        raw += row;
    QByteArray out = pngHeader(quint32(width), quint32(height), depth, int(colour));
    if (!palette.isEmpty()) {
        QByteArray plte;
        for (const QColor &c : palette)
            plte.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
        out += pngChunk("PLTE", plte);
    }
    if (!alphas.isEmpty())
        out += pngChunk("tRNS", alphas);
    for (const auto &[key, value] : texts)
        out += pngChunk("tEXt", key + QByteArray(1, '\0') + value);
    // qCompress puts the length in front of a zlib stream.
    out += pngChunk("IDAT", qCompress(raw, 9).mid(4));
    return out + pngChunk("IEND", QByteArray());
}

// A GIF of 8-bit palette indices, `index(x, y)` into `palette` (at most 256 colours). The data
// is LZW coded without compression: a clear code before every run of 100 codes keeps every code
// 9 bits long.
template <typename Index>
QByteArray gifOf(int width, int height, const QList<QColor> &palette, Index &&index)
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF)); };
    QByteArray out("GIF89a");
    out += le16(width) + le16(height);
    out.append(char(0xF7)).append(char(0)).append(char(0)); // a global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        const QColor c = palette.value(i, QColor(Qt::black));
        out.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    }
    out.append(char(0x2C)) += le16(0) + le16(0) + le16(width) + le16(height);
    out.append(char(0));
    out.append(char(8)); // minimum code size
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 9;
        while (held >= 8) {
            codes.append(char(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    };
    int run = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (run % 100 == 0)
                put(256);
            put(index(x, y));
            ++run;
        }
    put(257);
    if (held > 0)
        codes.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append(char(0)).append(char(0x3B));
    return out;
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
