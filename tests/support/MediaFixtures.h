#pragma once

#include "TempLibrary.h"
#include "model/Models.h"
#include "store/ClipStore.h"
#include "util/Uuid.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace ondrel::test {

// Small media files for the preview tests: pictures drawn here, videos made with gst-launch-1.0.
struct MediaFixtures {
    static QByteArray png(int width, int height, QColor color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // A WebM file of `seconds` at 10 frames a second, filled with one test pattern ("red",
    // "blue", "white"...), or sound alone. Empty on failure (the test then fails).
    static QByteArray video(int width, int height, int seconds, const char *pattern = "red", bool soundOnly = false)
    {
        const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        if (gst.isEmpty())
            return {};
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.webm"));
        const QString frames = QString::number(seconds * 10);
        QStringList args{QStringLiteral("-q")};
        if (soundOnly) {
            args << QStringLiteral("audiotestsrc") << QStringLiteral("num-buffers=") + QString::number(seconds * 43)
                 << QStringLiteral("!") << QStringLiteral("vorbisenc");
        } else {
            args << QStringLiteral("videotestsrc") << QStringLiteral("num-buffers=") + frames
                 << QStringLiteral("pattern=") + QLatin1String(pattern) << QStringLiteral("!")
                 << QStringLiteral("video/x-raw,width=%1,height=%2,framerate=10/1").arg(width).arg(height)
                 << QStringLiteral("!") << QStringLiteral("vp8enc") << QStringLiteral("deadline=1");
        }
        args << QStringLiteral("!") << QStringLiteral("webmmux") << QStringLiteral("!") << QStringLiteral("filesink")
             << QStringLiteral("location=") + out;
        QProcess process;
        process.start(gst, args);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {};
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // A clip of `kind` whose attachments are these stored paths.
    static Clip clip(ClipKind kind, const QStringList &paths, const QString &title = QStringLiteral("Media"))
    {
        Clip clip = Clip::create(kind, title, title, QStringLiteral("Files"), QStringLiteral("org.freedesktop.FileManager1"));
        clip.assetPaths = paths;
        return clip;
    }
};

} // namespace ondrel::test
