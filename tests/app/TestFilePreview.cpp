#include "ClipPreviewRig.h"
#include "TestRegistry.h"

#include "previews/FilePreview.h"
#include "previews/MediaBackend.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "previews/VideoPlayback.h"
#include "previews/VideoPreview.h"
#include "ui/LazyTextView.h"

#include <QLabel>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

std::unique_ptr<FilePreview> shown(ClipPreviewRig &r, const Clip &clip)
{
    auto preview = std::make_unique<FilePreview>(*r.app().previews, clip);
    preview->resize(600, 320);
    preview->show();
    return preview;
}

bool examined(FilePreview &preview)
{
    return QTest::qWaitFor([&] { return preview.form() != FilePreview::Form::loading; }, 20000);
}

} // namespace

// Our own file preview: a file is shown by what it holds, read off the main thread, and never
// opened or run.
class TestFilePreview : public QObject {
    Q_OBJECT

private slots:
    // The form each kind of file gets; programs, scripts and PDFs only ever get the card.
    void formByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("type");
        QTest::newRow("picture") << "photo.png" << MediaFixtures::png(1200, 900, Qt::darkCyan) << false
                                 << int(FilePreview::Form::picture) << QString();
        QTest::newRow("picture without extension") << "photo" << MediaFixtures::png(40, 30, Qt::red) << false
                                                   << int(FilePreview::Form::picture) << QString();
        QTest::newRow("text") << "notes.txt" << QByteArray("first line\nsecond line\n") << false
                              << int(FilePreview::Form::text) << QString();
        QTest::newRow("drawing") << "badge.svg"
                                 << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")
                                 << false << int(FilePreview::Form::drawing) << QString();
        QTest::newRow("pdf") << "manual.pdf" << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n%%EOF\n") << false
                             << int(FilePreview::Form::info) << "PDF document";
        QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\necho hello\n") << false
                                      << int(FilePreview::Form::info) << QString();
        QTest::newRow("script without extension") << "tool" << QByteArray("#!/usr/bin/env python3\nprint(1)\n") << false
                                                  << int(FilePreview::Form::info) << QString();
        QTest::newRow("text with the exec bit") << "notes.txt" << QByteArray("just words\n") << true
                                                << int(FilePreview::Form::info) << QString();
        QTest::newRow("desktop entry") << "app.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh\n")
                                       << false << int(FilePreview::Form::info) << QString();
        QTest::newRow("binary") << "blob.bin" << QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(200, '\0') << false
                                << int(FilePreview::Form::info) << QString();
    }
    void formByContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, executable);
        QFETCH(int, form);
        QFETCH(QString, type);
        ClipPreviewRig r;
        const Clip clip = r.addWithFile(ClipKind::file, bytes, name);
        const QString path = r.pathOf(clip.assetPaths.first());
        if (executable)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0700) == 0);
        auto preview = shown(r, clip);
        QCOMPARE(preview->path(), r.app().previews->assetPath(clip.assetPaths.first()));
        QVERIFY(examined(*preview));
        QCOMPARE(int(preview->form()), form);
        switch (FilePreview::Form(form)) {
        case FilePreview::Form::picture:
            // Larger than a card's picture: the whole file up to the preview's own size.
            QCOMPARE(preview->picture().width(), name == u"photo.png" ? 1200 : 40);
            break;
        case FilePreview::Form::info: {
            const QStringList lines = preview->cardLines();
            QCOMPARE(lines.value(0), name);
            if (!type.isEmpty())
                QCOMPARE(lines.value(1), type);
            QCOMPARE(lines.value(2), PreviewService::fileSize(bytes.size()));
            QVERIFY(!preview->textView() && !preview->player());
            break;
        }
        case FilePreview::Form::drawing:
            QVERIFY(preview->drawing());
            QTRY_COMPARE(preview->drawing()->state(), SVGAssetPreview::State::shown);
            break;
        default:
            break;
        }
    }

    // A long text: the first 256 KiB, cut before a character the cut would split, malformed
    // bytes replaced; the view is read-only and says that the file goes on.
    void longTextIsCut()
    {
        ClipPreviewRig r;
        QByteArray bytes(FilePreview::kTextBytes - 1, 'a');
        bytes[10] = char(0xFF); // not UTF-8
        bytes += "\xC3\xA9";    // "é" across the cut: its first byte is the 262,144th
        bytes += QByteArray(300 * 1024 - bytes.size(), 'b');
        const Clip clip = r.addWithFile(ClipKind::file, bytes, QStringLiteral("log.txt"));
        auto preview = shown(r, clip);
        QVERIFY(examined(*preview));
        QCOMPARE(preview->form(), FilePreview::Form::text);
        const QString text = preview->textView()->text();
        QCOMPARE(text.size(), FilePreview::kTextBytes - 1);
        QCOMPARE(text.at(10), QChar(0xFFFD));
        QCOMPARE(text.back(), QLatin1Char('a'));
        QVERIFY(preview->cutNote() && preview->cutNote()->isVisible());
        // One line of 256 KB is laid out only where it shows, not wrapped whole.
        QTRY_VERIFY(preview->textView()->laidOutCount() > 0);
        QVERIFY(preview->textView()->laidOutCount() < preview->textView()->pieceCount() / 10);

        // A short file is shown whole, with no note.
        const Clip whole = r.addWithFile(ClipKind::file, "caf\xC3\xA9\n", QStringLiteral("short.txt"));
        auto small = shown(r, whole);
        QVERIFY(examined(*small));
        QCOMPARE(small->textView()->text(), QStringLiteral("café\n"));
        QVERIFY(!small->cutNote());
    }

    // A video is put in the player, which never starts by itself here, even with autoplay on.
    void videoDoesNotPlay()
    {
        ClipPreviewRig r;
        r.store().updatePreferences([](Preferences &p) { p.videoAutoplay = true; });
        const QByteArray bytes = MediaFixtures::video(160, 120, 2);
        QVERIFY(!bytes.isEmpty());
        const Clip clip = r.addWithFile(ClipKind::file, bytes, QStringLiteral("clip.webm"));
        auto preview = shown(r, clip);
        QVERIFY(examined(*preview));
        QCOMPARE(preview->form(), FilePreview::Form::video);
        VideoPreview *player = preview->player();
        QVERIFY(player);
        QTRY_COMPARE_WITH_TIMEOUT(player->playback().state(), VideoPlayback::State::ready, 15000);
        QTest::qWait(300);
        QVERIFY(!player->playback().backend().isPlaying());
    }

    // A file that is gone, and a folder where the file was: the card, with nothing opened.
    void missingFile_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("gone") << false;
        QTest::newRow("a folder") << true;
    }
    void missingFile()
    {
        QFETCH(bool, folder);
        ClipPreviewRig r;
        const Clip clip = r.addWithFile(ClipKind::file, "words", QStringLiteral("notes.txt"));
        const QString path = r.pathOf(clip.assetPaths.first());
        QVERIFY(QFile::remove(path));
        if (folder)
            QVERIFY(QDir().mkpath(path));
        auto preview = shown(r, clip);
        QVERIFY(examined(*preview));
        QCOMPARE(preview->form(), FilePreview::Form::info);
        QCOMPARE(preview->cardLines().value(0), QStringLiteral("notes.txt"));
        QCOMPARE(preview->cardLines().value(2), QString());
        if (!folder)
            QCOMPARE(preview->cardLines().value(1), QStringLiteral("File not found"));
    }
};

ONDREL_TEST(TestFilePreview)
#include "TestFilePreview.moc"
