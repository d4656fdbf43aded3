#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace ondrel::test {

// Lines of text drawn large in black on white (or on a transparent background), encoded in
// the given format: a picture whose text recognition must find those lines. `scale` enlarges
// the whole picture, text included.
inline QByteArray textPicture(const QStringList &lines, const char *format = "PNG", bool transparent = false,
                              int scale = 1)
{
    QImage image(1400 * scale, (110 * int(std::max<qsizetype>(lines.size(), 1)) + 60) * scale, QImage::Format_ARGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56 * scale);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(40 * scale, (100 + 110 * int(i)) * scale, lines[i]);
    }
    if (!transparent)
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray textPicture(const QString &line) { return textPicture(QStringList{line}); }

} // namespace ondrel::test
