/*
 * Checks how a screenshot is told from other files by its name or its mark, how the watcher
 * reports new ones, and how the service turns those reports into clips. The tests write real files
 * into temporary folders beside a running watcher, so they wait for results with the QTRY macros.
 * The order of writing and starting matters: files present at the start form the baseline and are
 * not to be reported, later ones are. Where nothing must be reported, a test waits for
 * candidateCount() to reach 0 before it looks at the outcome.
 */
#include "AwaitTask.h"
#include "ServiceRig.h"
#include "TestRegistry.h"

#include "screen/ScreenshotNames.h"
#include "screenshots/ScreenshotService.h"
#include "screenshots/ScreenshotWatcher.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/xattr.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A picture of a single colour. Different colours give different bytes, so a test can tell which
// file's content was imported.
QByteArray png(QRgb color)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the image is saved into it; the bytes land in
    // the array it was built on.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An existing file is emptied first, which is how the tests rewrite a screenshot. The file is
// closed on return, so its content is complete for whoever looks next.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether the file system under the folder keeps user extended attributes.
bool keepsMarks(const QString &folder)
{
    // Support differs between file systems, so it is tried out: a mark is set on a throwaway file
    // and read back.
    const QString probe = folder + QStringLiteral("/.mark-probe");
    writeFile(probe, "x");
    ScreenshotNames::setMarker(probe);
    const bool kept = ScreenshotNames::hasMarker(probe);
    // The probe must be gone before a watcher starts on the folder, or it would be part of the
    // baseline.
    QFile::remove(probe);
    return kept;
}

} // namespace

// Recognising screenshots by name and mark, the folder watcher, and the service that imports
// what it reports.
class TestScreenshotFolder : public QObject {
    Q_OBJECT

private slots:
    void toolNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("screenshot");
        QTest::addRow("GNOME") << "Screenshot from 2026-12-16 10-15-00.png" << true;
        QTest::addRow("GNOME, older, with colons") << "Screenshot from 2026-12-16 10:15:00.png" << true;
        // A counter after the time is allowed, here in brackets and in the numbered Spectacle row
        // after a hyphen.
        QTest::addRow("GNOME, second one") << "Screenshot from 2026-12-16 10-15-00 (2).png" << true;
        QTest::addRow("GNOME, capital F") << "Screenshot From 2026-12-16 10-15-00.png" << true;
        QTest::addRow("MATE") << "Screenshot at 2026-12-16 10-15-00.png" << true;
        QTest::addRow("KDE Spectacle") << "Screenshot_20261216_101500.png" << true;
        QTest::addRow("KDE Spectacle, numbered") << "Screenshot_20261216_101500-1.png" << true;
        QTest::addRow("Xfce") << "Screenshot_2026-12-16_10-15-00.png" << true;
        QTest::addRow("Xfce, JPEG") << "Screenshot_2026-12-16_10-15-00.jpg" << true;
        QTest::addRow("scrot") << "2026-12-16-101500_1920x1080_scrot.png" << true;
        QTest::addRow("ksnip") << "ksnip_20261216-101500.png" << true;
        QTest::addRow("extension in capitals") << "Screenshot_20261216_101500.PNG" << true;
        QTest::addRow("plain picture") << "holiday.png" << false;
        // The word alone is not enough without a date and time.
        QTest::addRow("just the word") << "Screenshot.png" << false;
        // The pattern has to match from the first character of the name.
        QTest::addRow("text before the name") << "My Screenshot from 2026-12-16 10-15-00.png" << false;
        // The name fits a tool, but the extension is not that of a picture.
        QTest::addRow("not a picture") << "Screenshot_20261216_101500.txt" << false;
        QTest::addRow("a screencast") << "Screencast from 2026-12-16 10-15-00.webm" << false;
        // The date has seven digits where eight are needed.
        QTest::addRow("half a date") << "Screenshot_2026121_101500.png" << false;
    }

    void toolNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, screenshot);
        QCOMPARE(ScreenshotNames::isToolName(name), screenshot);
    }

    void watcherReportsOnlyNewScreenshots()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/shots");
        QVERIFY(QDir().mkpath(folder));
        const bool marks = keepsMarks(folder);
        // Its name would qualify, so only its presence before the start keeps it out.
        const QString older = folder + QStringLiteral("/Screenshot_20261201_090000.png");
        QVERIFY(writeFile(older, png(qRgb(1, 2, 3))));
        // Lies outside the watched folder and is the target of the symbolic link made below.
        const QString privateFile = dir.path() + QStringLiteral("/private.png");
        QVERIFY(writeFile(privateFile, png(qRgb(9, 9, 9))));

        // Declared before the watcher, whose callbacks hold references to both lists, so they
        // outlive it.
        QStringList reported;
        QStringList errors;
        ScreenshotWatcher watcher(folder, [&](const QString &path) { reported.append(path); },
                                  [&](const QString &message) { errors.append(message); });
        watcher.start();
        QVERIFY(watcher.isRunning());

        const QString shot = folder + QStringLiteral("/Screenshot from 2026-12-16 10-15-00.png");
        const QString marked = folder + QStringLiteral("/capture.png");
        QVERIFY(writeFile(shot, png(qRgb(200, 10, 10))));
        QVERIFY(writeFile(folder + QStringLiteral("/holiday.png"), png(qRgb(10, 200, 10))));
        // Apart from the leading dot this is a tool name, so it is the hidden file that is turned
        // down.
        QVERIFY(writeFile(folder + QStringLiteral("/.Screenshot_20261216_101501.png"), png(qRgb(10, 10, 200))));
        // A directory with a screenshot's name must not be reported as a file.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Screenshot_20261216_101502.png")));
        // The link has a fitting name and leads to a real picture. Reporting it would bring in a
        // file from outside the folder.
        QCOMPARE(::symlink(privateFile.toLocal8Bit().constData(),
                           (folder + QStringLiteral("/Screenshot_20261216_101503.png")).toLocal8Bit().constData()),
                 0);
        if (marks) {
            // The name capture.png says nothing, so only the mark can qualify this file. The mark
            // is set after the file is written, so the watcher must notice one that arrives late.
            QVERIFY(writeFile(marked, png(qRgb(7, 7, 7))));
            ScreenshotNames::setMarker(marked);
        }
        QVERIFY(writeFile(older, png(qRgb(4, 5, 6)))); // rewritten, still older than watching

        QStringList expected{shot};
        if (marks)
            expected.prepend(marked);
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), expected.size(), 20000);
        // The order of the reports is not fixed, so both lists are sorted before they are
        // compared.
        reported.sort();
        expected.sort();
        QCOMPARE(reported, expected);

        // Rewriting a reported screenshot reports nothing; the plain picture is given up.
        QVERIFY(writeFile(shot, png(qRgb(201, 10, 10))));
        // Zero candidates means that the watcher has decided on the files it was still
        // considering, so the number of reports can be compared.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.candidateCount(), 0, 30000);
        QCOMPARE(reported.size(), expected.size());
        QCOMPARE(errors, QStringList());

        // A folder that goes away is reported at the next scan.
        QVERIFY(QDir(folder).removeRecursively());
        // Looks for the message anywhere in the list, so it may have been reported more than once.
        QTRY_VERIFY_WITH_TIMEOUT(errors.contains(ScreenshotWatcher::kUnavailable), 10000);
        QCOMPARE(reported.size(), expected.size());
    }

    void restartTakesFreshBaseline()
    {
        QTemporaryDir dir;
        QStringList reported;
        ScreenshotWatcher watcher(dir.path(), [&](const QString &path) { reported.append(path); }, {});
        watcher.start();
        watcher.stop();
        // Written between stop() and start(), so it belongs to the second baseline although the
        // first one did not hold it.
        QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot_20261216_101500.png"), png(qRgb(1, 1, 1))));
        watcher.start();
        QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot_20261216_101600.png"), png(qRgb(2, 2, 2))));
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 20000);
        // The single report is the later file, which shows that the one written during the break
        // was not caught up on.
        QVERIFY(reported.first().endsWith(QStringLiteral("101600.png")));
    }

    void missingFolderDoesNotStart()
    {
        ScreenshotWatcher watcher(QStringLiteral("/nonexistent/screenshots"), {}, {});
        // A folder that cannot be watched makes start() throw. The callbacks are empty here, so
        // the failure has no other way out.
        QVERIFY_THROWS_EXCEPTION(std::exception, watcher.start());
        QVERIFY(!watcher.isRunning());
    }

    void serviceFollowsPreferences_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("watching");
        QTest::addRow("unchanged") << QString() << true;
        QTest::addRow("watching off") << "watch off" << false;
        QTest::addRow("consent withdrawn") << "no consent" << false;
        QTest::addRow("images not saved") << "no images" << false;
        QTest::addRow("folder gone") << "folder gone" << false;
    }

    void serviceFollowsPreferences()
    {
        QFETCH(QString, change);
        QFETCH(bool, watching);
        ServiceRig rig;
        QTemporaryDir dir;
        ScreenshotService service(*rig.store, *rig.service);
        service.useFolder(dir.path());
        const Preferences &p = rig.store->snapshot().preferences;
        QCOMPARE(p.watchScreenshots, std::optional<bool>(true));
        // The bookmark is the folder's path as UTF-8 bytes, which is why the "folder gone" row can
        // write a path straight into it.
        QCOMPARE(p.screenshotBookmark, std::optional<QByteArray>(dir.path().toUtf8()));
        QCOMPARE(p.screenshotFolderName, std::optional<QString>(QFileInfo(dir.path()).fileName()));
        QVERIFY(service.isWatching());
        // Kept only for comparing addresses in the unchanged row; it is not dereferenced after
        // configure().
        ScreenshotWatcher *first = service.watcher();

        if (change == QLatin1String("watch off"))
            rig.setPreferences([](Preferences &p) { p.watchScreenshots = false; });
        else if (change == QLatin1String("no consent"))
            rig.setPreferences([](Preferences &p) { p.captureApproved = false; });
        else if (change == QLatin1String("no images"))
            rig.setPreferences([](Preferences &p) { p.allowedCaptureKinds.removeAll(ClipKind::image); });
        else if (change == QLatin1String("folder gone"))
            rig.setPreferences([](Preferences &p) { p.screenshotBookmark = QByteArray("/nonexistent/shots"); });
        // Makes the service apply the changed preferences.
        service.configure();
        QCOMPARE(service.isWatching(), watching);
        if (watching)
            QCOMPARE(service.watcher(), first); // nothing changed: the same watcher runs on
        // Only the unreachable folder is an error. The other ways of not watching are the user's
        // choice and leave the error empty.
        QCOMPARE(rig.store->error(),
                 change == QLatin1String("folder gone") ? ScreenshotService::kAccessUnavailable : QString());
    }

    void serviceImportsNewScreenshots_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addRow("capturing") << false;
        QTest::addRow("paused") << true;
    }

    void serviceImportsNewScreenshots()
    {
        QFETCH(bool, paused);
        ServiceRig rig;
        QTemporaryDir dir;
        // In the folder before the service gets it, so it is part of the baseline.
        QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot_20261216_090000.png"), png(qRgb(1, 1, 1))));
        ScreenshotService service(*rig.store, *rig.service);
        service.useFolder(dir.path());
        // Pausing comes after the folder is set and leaves the watcher in place, as the paused
        // branch goes on to use it.
        rig.setPreferences([paused](Preferences &p) { p.paused = paused; });

        const QByteArray picture = png(qRgb(120, 40, 220));
        QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot_20261216_101500.png"), picture));
        if (paused) {
            QTRY_COMPARE_WITH_TIMEOUT(service.watcher()->candidateCount(), 0, 20000);
            QVERIFY(settled(rig));
            QCOMPARE(rig.store->clips().size(), 0);
            // Not offered again when the pause ends: only a later screenshot is imported.
            rig.setPreferences([](Preferences &p) { p.paused = false; });
            service.configure();
            QVERIFY(writeFile(dir.path() + QStringLiteral("/Screenshot_20261216_101600.png"), png(qRgb(5, 5, 5))));
            QTRY_COMPARE_WITH_TIMEOUT(rig.store->clips().size(), 1, 20000);
            QVERIFY(settled(rig));
            // The title is the file name, so it shows that the clip comes from the later file and
            // not from the one written during the pause.
            QCOMPARE(rig.store->clips().constFirst().title, QStringLiteral("Screenshot_20261216_101600.png"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->clips().size(), 1, 20000);
        QVERIFY(settled(rig));
        // Waits for the import counter too, so the clip is examined only when no import is
        // running.
        QTRY_COMPARE(service.importsRunning(), 0);
        const Clip clip = rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.source, QStringLiteral("Screenshot"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.screenshot"));
        // The raw bytes are compared without decoding: an imported file is stored as it was, not
        // encoded anew.
        QCOMPARE(rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first()), picture);
        QCOMPARE(rig.store->clips().size(), 1); // the older file stays out
    }
};

ONDREL_TEST(TestScreenshotFolder)
#include "TestScreenshotFolder.moc"
