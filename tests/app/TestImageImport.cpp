/*
 * Follows pictures from the clipboard or a drop to a saved clip, and checks what is left behind
 * when they are refused, replaced or abandoned. An accepted image takes a slot in the MultiClip
 * session at once, while its import runs later: it waits for the import gate, has its text
 * recognised, and is then saved or turned down. The tests use that delay to change settings, fill
 * the queue or destroy the service in between, then let settled() finish the work before they
 * count clips, slots, staged files, sounds and messages.
 */
#include "TextPicture.h"
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "ServiceRig.h"
#include "io/AssetPaths.h"
#include "store/MultiClip.h"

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

// Works out the CRC-32 that closes a PNG chunk, bit by bit and without a table. That is slow for
// large input but enough for test pictures.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits as well.
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A text picture made `size` bytes long by a private ancillary chunk before its end, which
// decoders skip.
QByteArray paddedPicture(const QString &line, qsizetype size)
{
    QByteArray png = ondrel::test::textPicture({line});
    // The 12 bytes are what a chunk adds around its data: length, type and CRC, 4 bytes each. A
    // picture of 5,000 bytes padded to 20,000 gets 14,988 bytes of data. The wanted size must be
    // at least 12 bytes above the picture's own, or the padding turns negative.
    const qsizetype padding = size - png.size() - 12;
    // The case of the letters in the type carries its properties: the lower-case first letter
    // marks the chunk as one a decoder may skip.
    QByteArray chunk = QByteArray("paDd") + QByteArray(padding, '\0');
    QByteArray framed;
    // PNG stores its numbers with the highest byte first, whatever the byte order of the machine.
    const auto appendWord = [&](quint32 word) {
        for (int shift = 24; shift >= 0; shift -= 8)
            framed.append(char((word >> shift) & 0xff));
    };
    // The length counts the data alone, whereas the CRC below covers the type and the data. Mixing
    // the two up would make the picture unreadable.
    appendWord(quint32(padding));
    framed.append(chunk);
    appendWord(crc32(chunk));
    // IEND has no data and is therefore exactly 12 bytes long, so this position is the start of
    // the last chunk.
    png.insert(png.size() - 12, framed); // before IEND
    return png;
}




} // namespace

// Each test builds a ServiceRig of its own, so no clips, settings or queued imports carry over
// from one to the next.
class TestImageImport : public QObject {
    Q_OBJECT
private slots:
    void clipboardImageIsSavedWithItsText()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        // Slots are given out only within a session, so it must begin before the copy for the slot
        // checks below to mean anything.
        rig.store->multiClip().begin();
        const QByteArray png = ondrel::test::textPicture({QStringLiteral("Quarterly report draft")});
        rig.board.copyFromOtherApplication({{kPNG, png}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        // The save has only been accepted at this point. The clip does not exist until settled()
        // has let the import finish.
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking clipboard image…"));
        QVERIFY(settled(rig));

        QCOMPARE(rig.store->clips().size(), 1);
        const Clip clip = rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.title, QStringLiteral("Image from Editor"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("org.example.Editor"));
        // Recognised words go into ocr and leave text empty, so a picture is not mistaken for a
        // text clip.
        QVERIFY(clip.text.isEmpty());
        QVERIFY2(clip.ocr.toLower().contains(QStringLiteral("quarterly report")), qPrintable(clip.ocr));
        QCOMPARE(clip.assetPaths.size(), 1);
        QVERIFY(clip.assetPaths.first().endsWith(QStringLiteral("/Image.png")));
        // The stored file is the copied data byte for byte, not a newly encoded picture.
        QCOMPARE(rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first()), png);
        QVERIFY(clip.fingerprint && !clip.fingerprint->isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
        // The slot holds the clip; the sound is the confirmation, no toast of its own follows.
        QCOMPARE(rig.store->multiClip().session()->clipIDs(), QList<QUuid>{clip.id});
        QCOMPARE(rig.sound.plays, 1);
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking clipboard image…"));
        QVERIFY(rig.store->error().isEmpty());

        // The same image again moves the clip to the top without a second sound.
        rig.board.copyFromOtherApplication({{kPNG, png}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 1);
        QCOMPARE(rig.sound.plays, 1);
        // The second import must not leave a folder of its own behind for a picture that is
        // already stored.
        QCOMPARE(assetFolders(rig).size(), 1);
        QCOMPARE(rig.store->multiClip().session()->clipIDs(), QList<QUuid>{clip.id});
    }

    void tiffOnlyAndDroppedJpeg()
    {
        ServiceRig rig;
        // Takes the automatic path: the copy below is picked up by a poll, not by a manual save.
        rig.service->start();
        rig.board.copyFromOtherApplication({{QStringLiteral("image/tiff"), ondrel::test::textPicture({QStringLiteral("tiff")}, "TIFF")}});
        QVERIFY(rig.poll());
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 1);
        // The file name follows the format of the data, so a TIFF is not stored under a PNG name.
        QVERIFY(rig.store->clips().constFirst().assetPaths.first().endsWith(QStringLiteral("/Image.tiff")));

        // A true result means that the image was accepted for import, not that it has been saved.
        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("jpeg")}, "JPEG"), QStringLiteral("Files"),
                                             QStringLiteral("org.example.Files")));
        QCOMPARE(rig.store->toast(), QStringLiteral("Checking dropped image…"));
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 2);
        // Clips are listed newest first, so the drop stands before the TIFF.
        const Clip dropped = rig.store->clips().constFirst();
        QCOMPARE(dropped.title, QStringLiteral("Dropped image"));
        QCOMPARE(dropped.source, QStringLiteral("Files"));
        QVERIFY(dropped.assetPaths.first().endsWith(QStringLiteral("/Image.jpeg")));

        // Refused before any work starts.
        QVERIFY(!rig.service->importImageData("not an image", QStringLiteral("Files"), QStringLiteral("org.example.Files")));
        QCOMPARE(rig.store->toast(), QStringLiteral("Image is unsupported or too large"));
    }

    // An empty toast means that nothing is shown: automatic copies are refused silently, while
    // manual saves and drops give the reason. The word "saved" is a marker for success and not a
    // message.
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
        // The guard is off when the image is accepted and on when its text is known. The refusal
        // shows that the later setting decides.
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

    // The image is accepted first and the setting changes while its text is being recognised, so a
    // refusal here comes from a check made after acceptance.
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, toast);
        ServiceRig rig;
        // Only this row starts with the guard off. The other sensitive rows depend on it being on
        // from the start.
        if (change == QLatin1String("guard on"))
            rig.setPreferences([](Preferences &p) { p.sensitiveGuard = false; });
        rig.store->multiClip().begin();
        const QByteArray png = ondrel::test::textPicture({text});
        // A drop enters through importImageData. Clipboard images go through capture, whose last
        // argument tells a manual save from an automatic copy.
        if (path == QLatin1String("drop")) {
            QVERIFY(rig.service->importImageData(png, QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        } else {
            rig.board.copyFromOtherApplication({{kPNG, png}});
            QVERIFY(test::finish(rig.service->capture(rig.board, Origin{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")},
                                         path == QLatin1String("manual"))));
        }
        // Removes the message shown on acceptance. Otherwise the rows that expect silence would
        // find it at the end and fail.
        rig.store->clearToast();
        // The slot is reserved on acceptance, before recognition, which is why a refusal has to
        // give it back.
        QCOMPARE(rig.store->multiClip().session()->pending(), 1);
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
        // Lets the import finish under the changed settings. Results read any earlier would be
        // those of an import still under way.
        QVERIFY(settled(rig));

        // The checks after this block describe a refusal, so the row that succeeds has to return
        // here.
        if (toast == QLatin1String("saved")) {
            QCOMPARE(rig.store->clips().size(), 1);
            QCOMPARE(rig.store->multiClip().session()->slotList.size(), 1);
            return;
        }
        QVERIFY(rig.store->clips().isEmpty());
        QCOMPARE(rig.store->toast(), toast);
        QVERIFY(rig.store->error().isEmpty());
        // The slot is given back, nothing staged is left and nothing reached Assets.
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
        QVERIFY(assetFolders(rig).isEmpty());
        QCOMPARE(rig.sound.plays, 0);
    }

    // The service is destroyed right after accepting the image. The reserved slot must still be
    // given back, or the session would wait for a clip that can never come.
    void serviceGoneBeforeTheImportStarts()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.board.copyFromOtherApplication({{kPNG, ondrel::test::textPicture({QStringLiteral("never")})}});
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        rig.service.reset();
        // Retried, because the slot may be given back only in a later turn of the event loop.
        QTRY_VERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(rig.store->clips().isEmpty());
    }

    void recognitionFailureIsTheImportsFailure()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        // Filled in by hand and passed straight to ingestImage, which skips the checks made by
        // importImageData. The data starts with the PNG signature but holds no chunks, so it looks
        // like a picture and cannot be read as one. The ticket is reserved here because the
        // failing import has to give it back.
        ClipboardService::ImageImport import;
        import.data = "\x89PNG\r\n\x1a\n but not really";
        import.title = QStringLiteral("Dropped image");
        import.ticket = rig.store->multiClip().reserve();
        rig.service->ingestImage(import);
        QVERIFY(settled(rig));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        // Only the opening words are fixed; what follows them is the cause of the failure.
        QVERIFY2(rig.store->error().startsWith(QStringLiteral("Image couldn’t be checked and saved. ")),
                 qPrintable(rig.store->error()));
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    void importsRunOneAfterAnother()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        // Counts changes to the session, so that a ticket completed twice would show up as one
        // change too many.
        QSignalSpy releases(&rig.store->multiClip(), &MultiClip::sessionChanged);
        const QByteArray first = ondrel::test::textPicture({QStringLiteral("first picture")});
        const QByteArray second = ondrel::test::textPicture({QStringLiteral("second picture")});
        QVERIFY(rig.service->importImageData(first, QStringLiteral("A"), QStringLiteral("org.example.A")));
        QVERIFY(rig.service->importImageData(second, QStringLiteral("B"), QStringLiteral("org.example.B")));
        // Waits until one import holds the gate and the other stands behind it. Both slots are
        // reserved by then, so the count taken next contains no completions yet.
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        const int reservedChanges = releases.size();
        QVERIFY(settled(rig));
        // Each ticket was completed once: one change per slot.
        QCOMPARE(releases.size() - reservedChanges, 2);
        QCOMPARE(rig.store->clips().size(), 2);
        QCOMPARE(rig.store->clips().at(0).source, QStringLiteral("B"));
        const CaptureSession session = *rig.store->multiClip().session();
        // Session slots keep the order in which they were reserved, A then B, while clips are
        // listed newest first. The indexes therefore run backwards.
        QCOMPARE(session.clipIDs(), (QList<QUuid>{rig.store->clips().at(1).id, rig.store->clips().at(0).id}));
    }

    // In "adada" copy 2 replaces copy 0 and copy 4 replaces copy 2, while drops 1 and 3 stay,
    // which leaves 1, 3 and 4. In "maaa" the manual save 0 stays and only the last automatic copy
    // survives beside it.
    void waitingClipboardImagesAreReplaced_data()
    {
        QTest::addColumn<QString>("steps"); // one letter per image: a automatic copy, m manual save, d drop
        QTest::addColumn<QList<int>>("saved"); // the images saved, oldest first
        QTest::newRow("automatic copies") << "aaaa" << QList<int>{3};
        QTest::newRow("a manual save keeps its place") << "maaa" << QList<int>{0, 3};
        QTest::newRow("drops keep their place") << "adada" << QList<int>{1, 3, 4};
    }

    // While an import holds the gate (here the test itself holds it), at most one automatic
    // clipboard image waits behind it: the newest copy replaces the waiting one.
    void waitingClipboardImagesAreReplaced()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, saved);
        ServiceRig rig;
        rig.store->multiClip().begin();
        rig.service->start();
        // With the gate held, no import can start while the queue is being filled, so the outcome
        // does not depend on how fast text is recognised.
        test::finish(rig.service->importGate().acquire());

        QList<QByteArray> pictures;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Each picture has its own text and so its own bytes. Equal pictures would end up as
            // one clip and spoil the counts.
            pictures.append(ondrel::test::textPicture({QStringLiteral("picture number %1").arg(i)}));
            if (steps.at(i) == u'd') {
                QVERIFY(rig.service->importImageData(pictures.last(), QStringLiteral("Files"),
                                                     QStringLiteral("org.example.Files")));
                continue;
            }
            rig.board.copyFromOtherApplication({{kPNG, pictures.last()}});
            if (steps.at(i) == u'm')
                QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
            else
                QVERIFY(rig.poll());
        }
        QVERIFY(rig.store->clips().isEmpty());
        // The replaced ones have completed their tickets with none and left the queue.
        QCOMPARE(rig.imports().waiting(), saved.size());
        // The queue has shrunk already, but the replaced imports may need further turns of the
        // event loop to complete their tickets, so this count and the next are retried.
        QTRY_COMPARE(rig.store->multiClip().session()->pending(), saved.size());
        QTRY_COMPARE(rig.service->importGate().waiting(), saved.size());

        // Opens the gate only after the waiting state has been checked. From here the remaining
        // imports run one after another.
        rig.service->importGate().release();
        QVERIFY(settled(rig));
        QCOMPARE(rig.imports().waiting(), 0);
        QCOMPARE(rig.store->clips().size(), saved.size());
        // Prepending turns the newest-first clips into oldest-first order, to match the saved
        // column.
        QList<QByteArray> stored;
        for (const Clip &clip : rig.store->clips())
            stored.prepend(rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first()));
        QList<QByteArray> expected;
        for (int i : saved)
            expected.append(pictures.at(i));
        QVERIFY(stored == expected);
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), saved.size());
        QVERIFY(rig.store->error().isEmpty());
    }

    // Waiting images hold at most the byte limit: over it the oldest waiting one is dropped,
    // even a drop.
    void waitingImagesAreBoundByTheirBytes()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        test::finish(rig.service->importGate().acquire());
        // Two pictures take four fifths of the limit and fit, but a third would make six fifths.
        // With a limit of 100 bytes the total goes 40, 80, then 120, and dropping the oldest
        // brings it back to 80.
        const qsizetype size = ImportQueue::kMaxWaitingBytes * 2 / 5;
        QList<QByteArray> pictures;
        for (int i = 0; i < 3; ++i) {
            pictures.append(paddedPicture(QStringLiteral("large picture %1").arg(i), size));
            QVERIFY(rig.service->importImageData(pictures.last(), QStringLiteral("Files"),
                                                 QStringLiteral("org.example.Files")));
            // Checked after every addition, so the limit must hold as soon as the call returns and
            // not only once the queue has settled.
            QVERIFY(rig.imports().waitingBytes() <= ImportQueue::kMaxWaitingBytes);
        }
        QCOMPARE(rig.imports().waiting(), 2);
        QTRY_COMPARE(rig.store->multiClip().session()->pending(), 2);
        // Picture 0 was the oldest one waiting and has been dropped, so it is no longer expected.
        pictures.removeFirst();

        rig.service->importGate().release();
        QVERIFY(settled(rig));
        QCOMPARE(rig.store->clips().size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            // Reads from the oldest clip to the newest: i = 0 takes clip 1, which holds the
            // earlier of the two remaining pictures.
            const Clip &clip = rig.store->clips().at(1 - i);
            QVERIFY(rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first()) == pictures.at(i));
        }
        // Dropping a waiting image to keep within the limit is not reported as an error.
        QVERIFY(rig.store->error().isEmpty());
    }

    void serviceGoingAwayEndsItsImports()
    {
        ServiceRig rig;
        rig.store->multiClip().begin();
        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("one")}), QStringLiteral("A"), QStringLiteral("a")));
        QVERIFY(rig.service->importImageData(ondrel::test::textPicture({QStringLiteral("two")}), QStringLiteral("A"), QStringLiteral("a")));
        QCOMPARE(rig.store->multiClip().session()->pending(), 2);
        // Makes sure that both cases are present when the service goes: one import holds the gate
        // and the other waits for it.
        QTRY_COMPARE(rig.service->importGate().waiting(), 1);
        rig.service.reset();
        // The waiting import ends at once, the running one after its recognition; both give
        // their slot back and nothing is saved or reported.
        QVERIFY(QTest::qWaitFor([&] { return rig.store->multiClip().session()->pending() == 0; }, 120000));
        // Gives a late save or error message time to appear. The checks below look for things that
        // are absent and could otherwise pass too early.
        QTest::qWait(50);
        QVERIFY(rig.store->multiClip().session()->slotList.isEmpty());
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
    }
};

ONDREL_TEST(TestImageImport)
#include "TestImageImport.moc"
