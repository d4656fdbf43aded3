/*
 * Drives ClipboardService's screen capture and colour picker with xdotool input on a real X
 * screen, feeds a ScreenshotService from a folder, and checks the clips that land in one shared
 * ClipStore. A window painted with a computed pattern is the known picture: initTestCase finds
 * where it sits, and the tests turn offsets inside it into screen positions and expected colours.
 * An overlay test starts the task, waits for the overlay to hold the keyboard, sends input, waits
 * until the overlay has seen it where that matters, and then finishes the task.
 */
#include "AwaitTask.h"
#include "Screenshots.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "screen/ScreenCaptureFiles.h"
#include "screen/ScreenCaptureOverlay.h"
#include "screenshots/ScreenshotService.h"
#include "screenshots/ScreenshotWatcher.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <unistd.h>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// Every pixel of the pattern window differs from its neighbours.
QRgb patternColor(int x, int y) { return qRgb((x * 5) % 256, (y * 3) % 256, (x + y) % 256); }

// A frameless window painting the pattern, at a known place on the screen.
class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setGeometry(200, 150, 300, 200);
        m_picture = QImage(size(), QImage::Format_RGB32);
        // The picture is computed once and just copied on paint, so a screen pixel can be checked
        // by calling patternColor again: window position (10, 10) must read as (50, 30, 20).
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                m_picture.setPixel(x, y, patternColor(x, y));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

// The overlay of the screen tools while it shows and holds the keyboard.
ScreenCaptureOverlay *shownOverlay()
{
    // An overlay that is visible but has no keyboard yet counts as absent, because a key sent at
    // that moment would go elsewhere. The null result lets callers poll this until the overlay can
    // take input.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<ScreenCaptureOverlay *>(widget); overlay && overlay->isVisible() && overlay->hasKeyboard())
            return overlay;
    return nullptr;
}

// One flat colour per file gives the files different bytes, so a test can tell from the stored
// asset which of them was imported.
QByteArray png(QRgb color)
{
    QImage image(32, 20, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Replaces a file that already exists. The file is closed on return, so the bytes have left Qt's
// buffer before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The screen tools' own overlay on the real X server, driven by synthetic pointer and key
// input, and the screenshot folder.
class TestDesktopScreenTools : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    // Declared before the service that is built on it, so the store is destroyed after the service
    // even when cleanupTestCase has not run.
    std::unique_ptr<ClipStore> m_store;
    FakePasteboard m_board;
    FakeWorkspace m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<ClipboardService> m_service;
    std::unique_ptr<PatternWindow> m_window;
    QString m_xdotool;
    QPoint m_origin; // the pattern window's top-left corner on the screen

    // Blocks until xdotool exits, and the application handles no events meanwhile. Success
    // therefore means the input was sent, not that the overlay has seen it, so callers wait for
    // the overlay's state afterwards.
    bool xdotool(const QStringList &arguments) { return QProcess::execute(m_xdotool, arguments) == 0; }

    // Lists what captures have left in the library folder, hidden entries included. The tests
    // expect it to be empty both after a finished capture and after a cancelled one.
    QStringList captureFolders() const
    {
        return QDir(m_store->directory())
            .entryList({ScreenCaptureFiles::kFolderPrefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        // A skip here skips the test functions as well. The cleanup still runs, and resetting the
        // empty pointers does nothing.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (m_xdotool.isEmpty())
            QSKIP("needs xdotool");
        m_store = std::make_unique<ClipStore>(m_dir.file(QStringLiteral("library")));
        m_store->updatePreferences([](Preferences &p) { p.captureApproved = true; });
        // Clipboard, workspace and secure input are fakes, while the overlay, the pointer and the
        // pixels it reads belong to the real X server.
        m_service = std::make_unique<ClipboardService>(
            *m_store, ClipboardService::Platform{&m_board, &m_workspace, &m_secureInput});

        m_window = std::make_unique<PatternWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The window is on the screen, painted, where it says it is.
        QScreen *screen = QGuiApplication::primaryScreen();
        // An exposed window may still be moved or not yet painted, so the origin is read again on
        // each attempt and accepted once the screen itself shows the pattern's colour at (10, 10).
        // The other tests rely on this origin.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_origin = m_window->mapToGlobal(QPoint(0, 0));
                const QImage grab = screen->grabWindow(0, m_origin.x() + 10, m_origin.y() + 10, 1, 1).toImage();
                return !grab.isNull() && grab.pixel(0, 0) == patternColor(10, 10);
            },
            20000));
    }

    void cleanupTestCase()
    {
        // The service goes before the store it was built on.
        m_window.reset();
        m_service.reset();
        m_store.reset();
    }

    void dragAddsImageClipOfTheArea()
    {
        const qsizetype before = m_store->clips().size();
        // The task runs on while qWaitFor turns the event loop, so it has to be kept in a variable
        // until test::finish takes it over.
        QCoro::Task<void> capturing = m_service->captureScreenAsync(false);
        QVERIFY(QTest::qWaitFor([] { return shownOverlay() != nullptr; }, 20000));
        ScreenCaptureOverlay *overlay = shownOverlay();

        const QPoint from = m_origin + QPoint(20, 30);
        const QPoint to = m_origin + QPoint(139, 109); // 120 × 80 pixels, both corners included
        QVERIFY(xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}));
        // A stop on the way, at (80, 75) in the window. Waiting here proves that the press and the
        // move have both arrived, so the saved picture shows a selection under way and the release
        // ends a real drag.
        const QPoint middle = from + QPoint(60, 45);
        QVERIFY(xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())}));
        QVERIFY(QTest::qWaitFor(
            [&] { return overlay->selecting() && overlay->pointer() == overlay->mapFromGlobal(middle); }, 20000));
        QVERIFY(overlay->grab().save(test::screenshotFolder() + QStringLiteral("/screen-capture-area.png")));
        QVERIFY(xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
        test::finish(std::move(capturing));

        QCOMPARE(m_store->error(), QString());
        QCOMPARE(m_store->clips().size(), before + 1);
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.source, QStringLiteral("Screenshot"));
        QImage saved;
        QVERIFY(saved.loadFromData(m_dir.read(QStringLiteral("library/") + clip.assetPaths.first())));
        // RGB32 pixels read back as opaque, as qRgb builds them, so whole values can be compared
        // whatever format the asset was loaded in.
        saved = saved.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), QSize(120, 80));
        // Pixel (0, 0) of the clip must be the pattern at (20, 30), which is (100, 90, 50), and
        // the last one, (119, 79), the pattern at (139, 109), which is (183, 71, 248). An area
        // shifted by one pixel fails at once.
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x)
                if (saved.pixel(x, y) != patternColor(20 + x, 30 + y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        QCOMPARE(captureFolders(), QStringList());
    }

    void escapeCancels()
    {
        const qsizetype before = m_store->clips().size();
        // Without this, a message left by an earlier test could be mistaken for the answer to this
        // capture.
        m_store->clearToast();
        QCoro::Task<void> capturing = m_service->captureScreenAsync(false);
        QVERIFY(QTest::qWaitFor([] { return shownOverlay() != nullptr; }, 20000));
        QVERIFY(xdotool({"key", "Escape"}));
        test::finish(std::move(capturing));
        QCOMPARE(m_store->toast(), QStringLiteral("Screen capture cancelled"));
        QCOMPARE(m_store->clips().size(), before);
        QCOMPARE(captureFolders(), QStringList());
        // The overlay is gone once it answered.
        const auto overlayLeft = [] {
            // Hidden widgets are listed too, so this asks whether the overlay has been deleted,
            // not merely closed. The check below is repeated because a deletion may wait for the
            // event loop.
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.cbegin(), windows.cend(),
                               [](QWidget *w) { return qobject_cast<ScreenCaptureOverlay *>(w) != nullptr; });
        };
        QTRY_VERIFY(!overlayLeft());
    }

    void pickColorSavesThePixel()
    {
        // The pattern at (37, 41) is (185, 123, 78), which is the colour the clip's text must
        // name.
        const QPoint local(37, 41);
        const QPoint at = m_origin + local;
        QCoro::Task<void> picking = m_service->pickColorAsync();
        QVERIFY(QTest::qWaitFor([] { return shownOverlay() != nullptr; }, 20000));
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ScreenCaptureOverlay *overlay = shownOverlay();
        // The click carries no position of its own, so the overlay must have followed the pointer
        // to the pixel first.
        QVERIFY(QTest::qWaitFor([&] { return overlay->pointer() == overlay->mapFromGlobal(at); }, 20000));
        QVERIFY(overlay->grab().save(test::screenshotFolder() + QStringLiteral("/screen-capture-color.png")));
        QVERIFY(xdotool({"click", "1"}));
        test::finish(std::move(picking));
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::color);
        QCOMPARE(clip.text, ClipboardService::colorText(QColor(patternColor(local.x(), local.y()))));
        QCOMPARE(clip.source, QStringLiteral("Color picker"));
    }

    void watchedFolderTakesNewScreenshots()
    {
        // Four changes follow once the folder is watched: a new screenshot, a picture with another
        // kind of name, a link with a screenshot's name to a file outside the folder, and a
        // rewrite of a screenshot that was there before. Just the first may become a clip.
        QTemporaryDir dir;
        const QString older = dir.path() + QStringLiteral("/Screenshot_20261216_090000.png");
        QVERIFY(writeFile(older, png(qRgb(1, 1, 1))));
        const QString privateFile = m_dir.file(QStringLiteral("private.png"));
        QVERIFY(writeFile(privateFile, png(qRgb(66, 66, 66))));
        ScreenshotService service(*m_store, *m_service);
        service.useFolder(dir.path());
        QVERIFY(service.isWatching());
        const qsizetype before = m_store->clips().size();

        QElapsedTimer elapsed;
        elapsed.start();
        const QByteArray picture = png(qRgb(10, 160, 90));
        QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot from 2026-12-16 10-15-00.png"), picture));
        QVERIFY(writeFile(dir.path() + QStringLiteral("/notes.png"), png(qRgb(2, 2, 2))));
        QCOMPARE(::symlink(privateFile.toLocal8Bit().constData(),
                           (dir.path() + QStringLiteral("/Screenshot_20261216_101500.png")).toLocal8Bit().constData()),
                 0);
        QVERIFY(writeFile(older, png(qRgb(3, 3, 3))));
        QTRY_COMPARE_WITH_TIMEOUT(m_store->clips().size(), before + 1, 20000);
        qInfo("a new screenshot became a clip after %lld ms", qint64(elapsed.elapsed()));
        // The asset must equal the file byte for byte, which also shows that the clip came from
        // this picture and not from one of the other three.
        QCOMPARE(m_dir.read(QStringLiteral("library/") + m_store->clips().constFirst().assetPaths.first()), picture);

        // Once the watcher has given up on the rest, still only that one.
        QTRY_COMPARE_WITH_TIMEOUT(service.watcher()->candidateCount(), 0, 30000);
        // Both counts must reach zero before the number of clips is final, since a running import
        // could still add one.
        QTRY_COMPARE(service.importsRunning(), 0);
        QCOMPARE(m_store->clips().size(), before + 1);
    }
};

ONDREL_TEST(TestDesktopScreenTools)
#include "TestDesktopScreenTools.moc"
