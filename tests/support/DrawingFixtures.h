#pragma once

#include <QByteArray>
#include <QString>

namespace ondrel::test {

// The CRC-32 of PNG chunks and gzip files.
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The data as a gzip file (one block, stored without compression), as .svgz drawings are read.
inline QByteArray gzipStored(const QByteArray &data)
{
    const auto little = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
        return out;
    };
    QByteArray out = QByteArray::fromHex("1f8b08000000000000ff");
    out += '\x01' + little(quint32(data.size()), 2) + little(~quint32(data.size()), 2) + data;
    return out + little(crc32(data), 4) + little(quint32(data.size()), 4);
}

// A 100 x 100 drawing that shows the file at `path` (a picture of this computer), if its reader
// opens it.
inline QByteArray drawingOf(const QString &path)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
           "height=\"100\"><image width=\"100\" height=\"100\" xlink:href=\""
           + path.toUtf8() + "\"/></svg>";
}

} // namespace ondrel::test
