#include "TextPicture.h"
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "ServiceRig.h"
#include "io/AssetPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace ondrel;
using namespace ondrel::test;
using Origin = ClipboardService::Origin;

namespace {


const QString kPNG = QStringLiteral("image/png");




} // namespace

class TestImageImport : public QObject {
    Q_OBJECT
private slots:
    void clipboardImageIsSavedWithItsText()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        rig.store->beginCaptureSession();
        const QByteArray png = ondrel::test::textPicture({QStringLiteral("Quarterly report draft")});
        rig.board.copyFromOtherApplication({{kPNG, png}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking clipboard image…"));
        QVERIFY(settled(rig));

        QCOMPARE(rig.store->clips().size(), 1);
        const Clip clip = rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.title, QStringLiteral("Image from Editor"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("org.example.Editor"));
        QVERIFY(clip.text.isEmpty());
        QVERIFY2(clip.ocr.toLower().contains(QStringLiteral("quarterly report")), qPrintable(clip.ocr));
        QCOMPARE(clip.assetPaths.size(), 1);
        QVERIFY(clip.assetPaths.first().endsWith(QStringLiteral("/Image.png")));
        QCOMPARE(rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first()), png);
        QVERIFY(clip.fingerprint && !clip.fingerprint->isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
        // The slot holds the clip; the sound is the confirmation, no toast of its own follows.
        QCOMPARE(rig.store->captureSession()->clipIDs(), QList<QUuid>{clip.id});
        QCOMPARE(rig.sound.plays, 1);
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking clipboard image…"));
        QVERIFY(rig.store->error().isEmpty());

        // The same image again moves the clip to the top without a second sound.
        rig.board.copyFromOtherApplication({{kPNG, png}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 1);
        QCOMPARE(rig.sound.plays, 1);
        QCOMPARE(assetFolders(rig).size(), 1);
        QCOMPARE(rig.store->captureSession()->clipIDs(), QList<QUuid>{clip.id});
    }

    void tiffOnlyAndDroppedJpeg()
    {
        ServiceRig rig;
        rig.service->start();
        rig.board.copyFromOtherApplication({{QStringLiteral("image/tiff"), ondrel::test::textPicture({QStringLiteral("tiff")}, "TIFF")}});
        QVERIFY(rig.poll());
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 1);
        QVERIFY(rig.store->clips().constFirst().assetPaths.first().endsWith(QStringLiteral("/Image.tiff")));

        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("jpeg")}, "JPEG"), QStringLiteral("Files"),
                                             QStringLiteral("org.example.Files")));
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking dropped image…"));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 2);
        const Clip dropped = rig.store->clips().constFirst();
        QCOMPARE(dropped.title, QStringLiteral("Dropped image"));
        QCOMPARE(dropped.source, QStringLiteral("Files"));
        QVERIFY(dropped.assetPaths.first().endsWith(QStringLiteral("/Image.jpeg")));

        // Refused before any work starts.
        QVERIFY(!rig.service->importImageData("not an image", QStringLiteral("Files"), QStringLiteral("org.example.Files")));
        QCOMPARE(rig.store->toast(), QStringLiteral("Image is unsupported or too large"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("path"); // "manual", "automatic" or "drop"
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("change"); // what changes while the text is recognised
        QTest::addColumn<QString>("toast");

        const QString sensitive = QStringLiteral("Sensitive image wasn’t saved");
        const QString secret = QStringLiteral("password: hunter2");
        QTest::addRow("sensitive, manual") << "manual" << secret << QString() << sensitive;
        QTest::addRow("sensitive, drop") << "drop" << secret << QString() << sensitive;
        QTest::addRow("sensitive, automatic") << "automatic" << secret << QString() << QString();
        QTest::addRow("guard on while recognising, manual") << "manual" << secret << "guard on" << sensitive;
        const QString plain = QStringLiteral("Lunch menu");
        QTest::addRow("image type off, manual")
            << "manual" << plain << "image off" << QStringLiteral("Image saving is off in Privacy settings");
        QTest::addRow("image type off, automatic") << "automatic" << plain << "image off" << QString();
        QTest::addRow("secure input, manual")
            << "manual" << plain << "secure input" << QStringLiteral("Clipboard wasn’t saved while secure input is active");
        QTest::addRow("secure input, drop")
            << "drop" << plain << "secure input" << QStringLiteral("Image wasn’t saved while secure input is active");
        QTest::addRow("capture turned manual, automatic") << "automatic" << plain << "manual mode" << QString();
        QTest::addRow("paused, automatic") << "automatic" << plain << "paused" << QString();
        QTest::addRow("excluded app, manual")
            << "manual" << plain << "exclude" << QStringLiteral("Clips from this app are excluded in Privacy settings");
        // A drop follows neither saved types nor excluded applications.
        QTest::addRow("image type off, drop") << "drop" << plain << "image off" << "saved";
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, toast);
        ServiceRig rig;
        if (change == QLatin1String("guard on"))
            rig.setPreferences([](Preferences &p) { p.sensitiveGuard = false; });
        rig.store->beginCaptureSession();
        const QByteArray png = ondrel::test::textPicture({text});
        if (path == QLatin1String("drop")) {
            QVERIFY(rig.service->importImageData(png, QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        } else {
            rig.board.copyFromOtherApplication({{kPNG, png}});
            QVERIFY(test::finish(rig.service->capture(rig.board, Origin{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")},
                                         path == QLatin1String("manual"))));
        }
        rig.store->clearToast();
        QCOMPARE(rig.store->captureSession()->pending(), 1);
        // The import starts in a later turn of the event loop and takes the gate.
        QTRY_VERIFY(rig.service->importGate().occupied());

        // The import is now waiting for its text.
        if (change == QLatin1String("guard on"))
            rig.setPreferences([](Preferences &p) { p.sensitiveGuard = true; });
        else if (change == QLatin1String("image off"))
            rig.setPreferences([](Preferences &p) { p.allowedCaptureKinds.removeAll(ClipKind::image); });
        else if (change == QLatin1String("secure input"))
            rig.secureInput.active = true;
        else if (change == QLatin1String("manual mode"))
            rig.setPreferences([](Preferences &p) { p.captureMode = CaptureMode::manual; });
        else if (change == QLatin1String("paused"))
            rig.setPreferences([](Preferences &p) { p.paused = true; });
        else if (change == QLatin1String("exclude"))
            rig.setPreferences([](Preferences &p) { p.ignoredApps.append(QStringLiteral("org.example.Editor")); });
        QVERIFY(settled(rig));

        if (toast == QLatin1String("saved")) {
            QCOMPARE(rig.store->clips().size(), 1);
            QCOMPARE(rig.store->captureSession()->slotList.size(), 1);
            return;
        }
        QVERIFY(rig.store->clips().isEmpty());
        QCOMPARE(rig.store->toast(), toast);
        QVERIFY(rig.store->error().isEmpty());
        // The slot is given back, nothing staged is left and nothing reached Assets.
        QVERIFY(rig.store->captureSession()->slotList.isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
        QVERIFY(assetFolders(rig).isEmpty());
        QCOMPARE(rig.sound.plays, 0);
    }

    void serviceGoneBeforeTheImportStarts()
    {
        ServiceRig rig;
        rig.store->beginCaptureSession();
        rig.board.copyFromOtherApplication({{kPNG, ondrel::test::textPicture({QStringLiteral("never")})}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        rig.service.reset();
        QTRY_VERIFY(rig.store->captureSession()->slotList.isEmpty());
        QVERIFY(rig.store->clips().isEmpty());
    }

    void recognitionFailureIsTheImportsFailure()
    {
        ServiceRig rig;
        rig.store->beginCaptureSession();
        ClipboardService::ImageImport import;
        import.data = "\x89PNG\r\n\x1a\n but not really";
        import.title = QStringLiteral("Dropped image");
        import.ticket = rig.store->reserveCapture();
        rig.service->ingestImage(import);
        QVERIFY(settled(rig));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->captureSession()->slotList.isEmpty());
        QVERIFY2(rig.store->error().startsWith(QStringLiteral("Image couldn’t be checked and saved. ")),
                 qPrintable(rig.store->error()));
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    void importsRunOneAfterAnother()
    {
        ServiceRig rig;
        rig.store->beginCaptureSession();
        QSignalSpy releases(rig.store.get(), &ClipStore::captureSessionChanged);
        const QByteArray first = ondrel::test::textPicture({QStringLiteral("first picture")});
        const QByteArray second = ondrel::test::textPicture({QStringLiteral("second picture")});
        QVERIFY(rig.service->importImageData(first, QStringLiteral("A"), QStringLiteral("org.example.A")));
        QVERIFY(rig.service->importImageData(second, QStringLiteral("B"), QStringLiteral("org.example.B")));
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        const int reservedChanges = releases.size();
        QVERIFY(settled(rig));
        // Each ticket was completed once: one change per slot.
        QCOMPARE(releases.size() - reservedChanges, 2);
        QCOMPARE(rig.store->clips().size(), 2);
        QCOMPARE(rig.store->clips().at(0).source, QStringLiteral("B"));
        const CaptureSession session = *rig.store->captureSession();
        QCOMPARE(session.clipIDs(), (QList<QUuid>{rig.store->clips().at(1).id, rig.store->clips().at(0).id}));
    }

    void serviceGoingAwayEndsItsImports()
    {
        ServiceRig rig;
        rig.store->beginCaptureSession();
        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("one")}), QStringLiteral("A"), QStringLiteral("a")));
        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("two")}), QStringLiteral("A"), QStringLiteral("a")));
        QCOMPARE(rig.store->captureSession()->pending(), 2);
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        rig.service.reset();
        // The waiting import ends at once, the running one after its recognition; both give
        // their slot back and nothing is saved or reported.
        QVERIFY(QTest::qWaitFor([&] { return rig.store->captureSession()->pending() == 0; }, 120000));
        QTest::qWait(50);
        QVERIFY(rig.store->captureSession()->slotList.isEmpty());
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
    }
};

ONDREL_TEST(TestImageImport)
#include "TestImageImport.moc"
