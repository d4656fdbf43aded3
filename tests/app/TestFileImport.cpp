#include "TextPicture.h"
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "ServiceRig.h"
#include "io/AssetPaths.h"
#include "pasteboard/PasteboardReader.h"
#include "store/MultiClip.h"
#include "util/Errors.h"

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


const QByteArray kSVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
const QByteArray kSecretSVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><desc>password: hunter2</desc></svg>";
const QByteArray kPDF = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";



QByteArray uriList(const QStringList &paths)
{
    QByteArray out;
    for (const QString &path : paths)
        out += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    return out;
}

struct Outcome {
    std::optional<bool> result;
    QString error;
    bool cancelled = false;
};

// QCoro 0.8's waitFor never returns when the awaited task throws: catch inside a task.
QCoro::Task<Outcome> attempt(QCoro::Task<bool> task)
{
    Outcome outcome;
    try {
        outcome.result = co_await std::move(task);
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.error = error.description();
    }
    co_return outcome;
}

Outcome dropFile(ServiceRig &rig, const QString &path)
{
    return QCoro::waitFor(attempt(rig.service->importFileAsync(QUrl::fromLocalFile(path), QStringLiteral("Files"),
                                                               QStringLiteral("org.example.Files"), false,
                                                               std::nullopt, false)));
}

} // namespace

class TestFileImport : public QObject {
    Q_OBJECT
private slots:
    void clipboardFilesAreImportedInOrder()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        rig.store->multiClip().begin();
        rig.service->start();
        rig.dir.write(QStringLiteral("in/report.pdf"), kPDF);
        rig.dir.write(QStringLiteral("in/drawing.svg"), kSVG);
        const QByteArray png = ondrel::test::textPicture(QStringLiteral("Seating plan"));
        rig.dir.write(QStringLiteral("in/plan.png"), png);
        const QStringList paths = {rig.dir.file(QStringLiteral("in/report.pdf")), rig.dir.file(QStringLiteral("in/drawing.svg")),
                                   rig.dir.file(QStringLiteral("in/plan.png"))};
        rig.board.copyFromOtherApplication({{QStringLiteral("text/uri-list"), uriList(paths)}});
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->multiClip().session()->pending(), 3);
        QVERIFY(settled(rig));

        QCOMPARE(rig.store->clips().size(), 3);
        const Clip image = rig.store->clips().at(0);
        const Clip svg = rig.store->clips().at(1);
        const Clip pdf = rig.store->clips().at(2);
        QCOMPARE(pdf.kind, ClipKind::file);
        QCOMPARE(pdf.title, QStringLiteral("report.pdf"));
        QVERIFY(pdf.text.isEmpty());
        QCOMPARE(pdf.sourceBundleID, QStringLiteral("org.example.Editor"));
        QCOMPARE(rig.dir.read(QStringLiteral("library/") + pdf.assetPaths.value(0)), kPDF);
        QCOMPARE(svg.kind, ClipKind::svg);
        QCOMPARE(svg.text, QString::fromUtf8(kSVG));
        QCOMPARE(image.kind, ClipKind::image);
        QCOMPARE(image.title, QStringLiteral("plan.png"));
        QVERIFY2(image.ocr.toLower().contains(QStringLiteral("seating")), qPrintable(image.ocr));
        QCOMPARE(rig.dir.read(QStringLiteral("library/") + image.assetPaths.value(0)), png);
        QCOMPARE(rig.store->multiClip().session()->clipIDs(), (QList<QUuid>{pdf.id, svg.id, image.id}));
        QCOMPARE(rig.sound.plays, 3);
        QVERIFY(stagingLeft(rig).isEmpty());
        QVERIFY(rig.store->error().isEmpty());

        // The same files again: de-duplicated, no second feedback.
        test::finish(rig.service->saveCurrentClipboard());
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking 3 clipboard files…"));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 3);
        QCOMPARE(rig.sound.plays, 3);
        QCOMPARE(QDir(rig.store->directory() + QStringLiteral("/Assets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    }

    void switchedOffKinds_data()
    {
        QTest::addColumn<QString>("path"); // "automatic", "manual", "drop"
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("saved");
        QTest::addRow("automatic") << "automatic" << QString() << false;
        QTest::addRow("manual") << "manual" << QStringLiteral("This file type is off in Settings → Privacy → Saved types") << false;
        QTest::addRow("drop") << "drop" << QString() << true;
    }

    void switchedOffKinds()
    {
        QFETCH(QString, path);
        QFETCH(QString, toast);
        QFETCH(bool, saved);
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.allowedCaptureKinds.removeAll(ClipKind::svg); });
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.dir.write(QStringLiteral("drawing.svg"), kSVG);
        const QString file = rig.dir.file(QStringLiteral("drawing.svg"));
        if (path == QLatin1String("drop")) {
            const Outcome outcome = dropFile(rig, file);
            QCOMPARE(outcome.result, std::optional<bool>(saved));
        } else {
            rig.board.copyFromOtherApplication({{QStringLiteral("text/uri-list"), uriList({file})}});
            QVERIFY(test::finish(rig.service->capture(rig.board, Origin{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")},
                                         path == QLatin1String("manual"))));
            rig.store->clearToast();
            QVERIFY(settled(rig));
        }
        QCOMPARE(rig.store->clips().size(), saved ? 1 : 0);
        QCOMPARE(rig.store->toast(), toast);
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), saved ? 1 : 0);
        QCOMPARE(rig.store->multiClip().session()->pending(), 0);
    }

    void excludedApplicationAndSecrets()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.dir.write(QStringLiteral("secret.svg"), kSecretSVG);
        const QString file = rig.dir.file(QStringLiteral("secret.svg"));
        const QUrl url = QUrl::fromLocalFile(file);

        // Copied in an excluded application: refused before any waiting, the slot given back.
        rig.setPreferences([](Preferences &p) { p.ignoredApps.append(QStringLiteral("org.example.Files")); });
        const auto ticket = rig.store->multiClip().reserve();
        QVERIFY(!rig.service->queueFileImport(url, QStringLiteral("Files"), QStringLiteral("org.example.Files"), true, true,
                                              true, ticket));
        QVERIFY(!rig.service->importGate().occupied());
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(!rig.service->queueFileImport(QUrl(QStringLiteral("https://example.com/a.svg")), QStringLiteral("Files"),
                                              QStringLiteral("org.example.Other"), false, true, false));

        // Dropped: the exclusion does not apply, the guard does.
        QCOMPARE(dropFile(rig, file).result, std::optional<bool>(false));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->toast().isEmpty());
        rig.setPreferences([](Preferences &p) { p.sensitiveGuard = false; });
        QCOMPARE(dropFile(rig, file).result, std::optional<bool>(true));
        QCOMPARE(rig.store->clips().constFirst().kind, ClipKind::svg);
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), 1);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    // A drawing longer than the clipboard text limit: the clip text is cut to the limit at a
    // character boundary, the attachment is the whole file.
    void longDrawing()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        constexpr qsizetype limit = PasteboardReader::kMaxTextBytes;
        // A two-byte character straddles the limit.
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\"><desc>";
        const QByteArray kept = head + QByteArray(limit - 1 - head.size(), 'a');
        const QByteArray drawing = kept + "\xc3\xa9" + QByteArray(1000, 'b') + "</desc></svg>";
        rig.dir.write(QStringLiteral("long.svg"), drawing);
        QCOMPARE(dropFile(rig, rig.dir.file(QStringLiteral("long.svg"))).result, std::optional<bool>(true));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 1);
        const Clip clip = rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::svg);
        QCOMPARE(clip.text.size(), kept.size());
        QVERIFY(clip.text == QString::fromLatin1(kept));
        const QByteArray attachment = rig.dir.read(QStringLiteral("library/") + clip.assetPaths.value(0));
        QCOMPARE(attachment.size(), drawing.size());
        QVERIFY(attachment == drawing);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    // A drawing whose text looks like a secret is refused while the guard is on, saved when it
    // is off.
    void sensitiveDrawings_data()
    {
        QTest::addColumn<QByteArray>("drawing");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("saved");
        const QByteArray key = "<svg><desc>-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----</desc></svg>";
        const QByteArray token = "<svg><title>xoxb-123456789012-abcdefghij</title></svg>";
        QTest::newRow("private key, guard on") << key << true << false;
        QTest::newRow("private key, guard off") << key << false << true;
        QTest::newRow("token, guard on") << token << true << false;
        QTest::newRow("token, guard off") << token << false << true;
        QTest::newRow("plain drawing, guard on") << kSVG << true << true;
    }

    void sensitiveDrawings()
    {
        QFETCH(QByteArray, drawing);
        QFETCH(bool, guard);
        QFETCH(bool, saved);
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.setPreferences([guard](Preferences &p) { p.sensitiveGuard = guard; });
        rig.dir.write(QStringLiteral("drawing.svg"), drawing);
        const QString file = rig.dir.file(QStringLiteral("drawing.svg"));
        // Copied from another application and dropped alike.
        rig.board.copyFromOtherApplication({{QStringLiteral("text/uri-list"), uriList({file})}});
        QVERIFY(rig.poll());
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), saved ? 1 : 0);
        QCOMPARE(dropFile(rig, file).result, std::optional<bool>(saved));
        QVERIFY(settled(rig));
        // The dropped copy comes from another application: a clip of its own.
        QCOMPARE(rig.store->clips().size(), saved ? 2 : 0);
        for (const Clip &clip : rig.store->clips())
            QCOMPARE(clip.text, QString::fromUtf8(drawing));
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QCOMPARE(rig.store->multiClip().session()->pending(), 0);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    void settingsChangedWhilePreparing()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.dir.write(QStringLiteral("report.pdf"), kPDF);
        const QString file = rig.dir.file(QStringLiteral("report.pdf"));
        ServiceRig *r = &rig;
        ClipboardServiceProbe::holdAfterFilePreparation(*rig.service, [r]() -> QCoro::Task<void> {
            r->setPreferences([](Preferences &p) { p.paused = true; });
            co_return;
        });
        QVERIFY(rig.service->queueFileImport(QUrl::fromLocalFile(file), QStringLiteral("Files"),
                                             QStringLiteral("org.example.Files"), true, true, true));
        QVERIFY(settled(rig));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());

        // A dropped file is not affected by the pause.
        QCOMPARE(dropFile(rig, file).result, std::optional<bool>(true));
        QCOMPARE(rig.store->clips().size(), 1);
    }

    void secureInputWhileWaitingForTheGate()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.dir.write(QStringLiteral("report.pdf"), kPDF);
        // Another import holds the gate.
        QCoro::waitFor(rig.service->importGate().acquire());
        QVERIFY(rig.service->queueFileImport(QUrl::fromLocalFile(rig.dir.file(QStringLiteral("report.pdf"))),
                                             QStringLiteral("Files"), QStringLiteral("org.example.Files"), true, true, true));
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        rig.secureInput.active = true;
        rig.service->importGate().release();
        QVERIFY(settled(rig));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(rig.store->error().isEmpty());
    }

    void failures()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        const QString missing = rig.dir.file(QStringLiteral("gone.pdf"));
        QVERIFY(rig.service->queueFileImport(QUrl::fromLocalFile(missing), QStringLiteral("Files"),
                                             QStringLiteral("org.example.Files"), false, true, false));
        QVERIFY(settled(rig));
        QVERIFY2(rig.store->error().startsWith(QStringLiteral("Couldn’t save this file. ")), qPrintable(rig.store->error()));
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());

        // The awaiting caller gets the failure itself; nothing is set for it.
        rig.store->clearError();
        QDir().mkpath(rig.dir.file(QStringLiteral("folder.pdf")));
        const Outcome outcome = dropFile(rig, rig.dir.file(QStringLiteral("folder.pdf")));
        QVERIFY(!outcome.result);
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        // The gate passes on in a later turn of the event loop.
        QTRY_VERIFY(!rig.service->importGate().occupied());
    }

    void serviceGoingAwayCancelsQueuedImports()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.dir.write(QStringLiteral("report.pdf"), kPDF);
        QCoro::waitFor(rig.service->importGate().acquire());
        QVERIFY(rig.service->queueFileImport(QUrl::fromLocalFile(rig.dir.file(QStringLiteral("report.pdf"))),
                                             QStringLiteral("Files"), QStringLiteral("org.example.Files"), true, true, true));
        QCOMPARE(rig.store->multiClip().session()->pending(), 1);
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        rig.service.reset();
        QVERIFY(QTest::qWaitFor([&] { return rig.store->multiClip().session()->pending() == 0; }, 10000));
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
    }
};

ONDREL_TEST(TestFileImport)
#include "TestFileImport.moc"
