/*
 * Checks that library clips are written back to the clipboard in the right formats and that such
 * writes are not captured again as new clips. The service tests put clips into a ServiceRig's
 * library, call copy() or copyBatch(), then read types and bytes from the fake board and the
 * toast, error and use counts from the store. A poll afterwards shows whether the write was
 * mistaken for a foreign copy. The last test drives ClipboardWriter directly, with its own
 * SourceTracker, to check the same baseline rule without the service.
 */
#include "TestRegistry.h"

#include "ServiceRig.h"
#include "clipboard/ClipboardWriter.h"
#include "clipboard/SourceTracker.h"
#include "pasteboard/PasteboardOffer.h"
#include "util/Errors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Encodes the picture in memory, so no image file is needed. The unequal sides, 40 by 30, let a
// reader of the copied data notice swapped or changed dimensions.
QByteArray redSquarePNG()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Returns an empty array both for a type that is not on the board and for one with empty data; a
// test that must tell them apart has to look at typesOf() too.
QByteArray bytesOf(const platform::FakePasteboard &board, const QString &type)
{
    for (const platform::Representation &r : board.contents()) {
        if (r.type == type)
            return r.data;
    }
    return {};
}

// Keeps the board's order, so comparing with a list checks the order in which types are offered as
// well as their presence.
QStringList typesOf(const platform::FakePasteboard &board)
{
    QStringList out;
    for (const platform::Representation &r : board.contents())
        out.append(r.type);
    return out;
}

// A clip inserted into the rig's library; returns the stored copy.
Clip stored(ServiceRig &rig, Clip clip)
{
    // The clip is moved into the store, and the result is used just for its id. Looking the clip
    // up again gives the caller the version the library holds, which is what the copy calls should
    // be given.
    const auto result = rig.store->insert(std::move(clip), false);
    for (const Clip &c : rig.store->clips()) {
        if (c.id == result.id)
            return c;
    }
    // qFatal() ends the program, so no return is needed and no test goes on with a clip that is
    // missing from the library.
    qFatal("clip not stored");
}

QString realPath(ServiceRig &rig, const QString &relative)
{
    // Asset paths are relative to the library folder. The canonical form resolves symbolic links,
    // so the expected URI matches even when the folder is reached through one; for a file that
    // does not exist it is an empty string.
    return QFileInfo(rig.store->directory() + u'/' + relative).canonicalFilePath();
}

const QString kPlain = QStringLiteral("text/plain");
const QString kPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString kRTF = QStringLiteral("text/rtf");
const QString kURIs = QStringLiteral("text/uri-list");
const QString kPNG = QStringLiteral("image/png");

} // namespace

class TestClipboardCopy : public QObject {
    Q_OBJECT
private slots:
    void textAndTransforms()
    {
        ServiceRig rig;
        rig.service->start();
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("Hello Copy"), QStringLiteral("Editor"),
                                 QStringLiteral("org.example.Editor"));
        const QByteArray rtf = "{\\rtf1\\ansi Hello {\\b Copy}}";
        clip.richText = rtf;
        clip = stored(rig, clip);

        QVERIFY(rig.service->copy(clip));
        QCOMPARE(typesOf(rig.board), (QStringList{kPlainUtf8, kPlain, kRTF, QStringLiteral("application/rtf")}));
        QCOMPARE(bytesOf(rig.board, kPlain), QByteArray("Hello Copy"));
        QCOMPARE(bytesOf(rig.board, kRTF), rtf);
        QCOMPARE(rig.store->toast(), QStringLiteral("Copied"));
        // Read from the store because the local `clip` is a copy made before the write, and its
        // own count does not follow.
        QCOMPARE(rig.store->clips().constFirst().useCount, 1);

        QVERIFY(rig.service->copy(clip, QStringLiteral("Uppercase")));
        // The stored RTF still says "Hello Copy", so it cannot accompany the uppercase text: a
        // transformed copy offers the two plain types alone.
        QCOMPARE(typesOf(rig.board), (QStringList{kPlainUtf8, kPlain}));
        QCOMPARE(bytesOf(rig.board, kPlain), QByteArray("HELLO COPY"));
        QCOMPARE(rig.store->clips().constFirst().useCount, 2);

        // Our own writes are not captured again, by the poll nor by the change notice.
        QVERIFY(rig.poll());
        QCoreApplication::processEvents();
        QCOMPARE(rig.store->clips().size(), 1);
        QCOMPARE(rig.baseline(), std::optional<qint64>(rig.board.changeCount()));
    }

    void imageFileAndCombinedClips()
    {
        ServiceRig rig;
        rig.service->start();
        const QByteArray png = redSquarePNG();
        Clip image = Clip::create(ClipKind::image, QStringLiteral("Red"), QString(), QStringLiteral("Editor"),
                                  QStringLiteral("org.example.Editor"));
        image.assetPaths = {writeAsset(rig.store->directory(), png, QStringLiteral("Image.png"))};
        image = stored(rig, image);

        Clip file = Clip::create(ClipKind::file, QStringLiteral("notes.txt"), QString(), QStringLiteral("Files"),
                                 QStringLiteral("org.example.Files"));
        file.assetPaths = {writeAsset(rig.store->directory(), "some notes", QStringLiteral("notes.txt"))};
        file = stored(rig, file);

        Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Both"), QString(), QStringLiteral("Ondrel"),
                                     QStringLiteral("local.ondrel.app"));
        // One part without files and one with the file clip's asset: the copy must carry the
        // joined text and the file list at once. The clip's own assetPaths repeat the file of its
        // second part.
        combined.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("first"), {}),
                                             CombinedPart(QStringLiteral("second"), file.assetPaths)};
        combined.assetPaths = file.assetPaths;
        combined = stored(rig, combined);

        QVERIFY(rig.service->copy(image));
        QCOMPARE(typesOf(rig.board), QStringList{kPNG});
        QImage read;
        // Decodes the PNG instead of comparing bytes, so the test holds whether the stored file is
        // passed on as it is or encoded again.
        QVERIFY(read.loadFromData(bytesOf(rig.board, kPNG), "PNG"));
        QCOMPARE(read.size(), QSize(40, 30));

        QVERIFY(rig.service->copy(file));
        QCOMPARE(typesOf(rig.board), QStringList{kURIs});
        QCOMPARE(bytesOf(rig.board, kURIs), PasteboardTypes::uriList({realPath(rig, file.assetPaths.first())}));

        QVERIFY(rig.service->copy(combined));
        QCOMPARE(bytesOf(rig.board, kPlain), QByteArray("first\n\nsecond"));
        QCOMPARE(bytesOf(rig.board, kURIs), PasteboardTypes::uriList({realPath(rig, file.assetPaths.first())}));
        QVERIFY(!typesOf(rig.board).contains(kRTF)); // no RTF beside attachment files

        QVERIFY(rig.poll());
        QCoreApplication::processEvents();
        QCOMPARE(rig.store->clips().size(), 3);
    }

    void batchMarksEveryClipUsed()
    {
        ServiceRig rig;
        rig.service->start();
        const Clip a = stored(rig, Clip::create(ClipKind::text, QString(), QStringLiteral("alpha"), QStringLiteral("Editor"),
                                                QStringLiteral("org.example.Editor")));
        // A clip without text sits between two that have some. It adds no separator of its own, so
        // the text is "alpha\n\nbeta" with a single blank line, yet it counts in the toast and in
        // the use counts.
        const Clip empty = stored(rig, Clip::create(ClipKind::text, QStringLiteral("Empty"), QString(),
                                                    QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        const Clip b = stored(rig, Clip::create(ClipKind::text, QString(), QStringLiteral("beta"), QStringLiteral("Editor"),
                                                QStringLiteral("org.example.Editor")));
        QVERIFY(rig.service->copyBatch({a, empty, b}));
        QCOMPARE(bytesOf(rig.board, kPlain), QByteArray("alpha\n\nbeta"));
        QVERIFY(typesOf(rig.board).contains(kRTF));
        QCOMPARE(rig.store->toast(), QStringLiteral("Copied 3 clips"));
        for (const Clip &clip : rig.store->clips())
            QCOMPARE(clip.useCount, 1);
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().size(), 3);

        // An empty list writes and shows nothing.
        rig.store->clearToast();
        // The board still holds the previous batch, so its content could not show whether a write
        // took place; the write counter can.
        const int writes = rig.board.writes();
        QVERIFY(!rig.service->copyBatch({}));
        QCOMPARE(rig.board.writes(), writes);
        QVERIFY(rig.store->toast().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<bool>("refuseWrite");
        QTest::addColumn<QString>("transform");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("writes");
        // The "writes" column says where a copy fails: true when the board refuses the write,
        // false when a check stops the copy before the board is touched.
        QTest::addRow("refused write") << true << QStringLiteral("Original") << false << true;
        QTest::addRow("refused batch write") << true << QString() << true << true;
        QTest::addRow("transform of an image without text") << false << QStringLiteral("Lowercase") << false << false;
    }

    void failures()
    {
        QFETCH(bool, refuseWrite);
        QFETCH(QString, transform);
        QFETCH(bool, batch);
        QFETCH(bool, writes);
        ServiceRig rig;
        rig.service->start();
        Clip image = Clip::create(ClipKind::image, QStringLiteral("Red"), QString(), QStringLiteral("Editor"),
                                  QStringLiteral("org.example.Editor"));
        image.assetPaths = {writeAsset(rig.store->directory(), redSquarePNG(), QStringLiteral("Image.png"))};
        image = stored(rig, image);
        const Clip text = stored(rig, Clip::create(ClipKind::text, QString(), QStringLiteral("words"),
                                                   QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        // Gives the board known foreign content and captures it, which makes the third clip. The
        // count read below then already includes this change, so any later difference comes from
        // the attempted copy.
        rig.copy(QStringLiteral("the user's clipboard"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().size(), 3);
        const qint64 before = rig.board.changeCount();
        if (refuseWrite)
            rig.board.refuseNextWrite();

        const bool copied = batch ? rig.service->copyBatch({text, image}) : rig.service->copy(image, transform);
        QVERIFY(!copied);
        QVERIFY(rig.store->error().startsWith(batch ? QStringLiteral("Couldn’t copy these clips. ")
                                                    : QStringLiteral("Couldn’t copy this clip. ")));
        for (const Clip &clip : rig.store->clips())
            QCOMPARE(clip.useCount, 0);
        if (writes) {
            // The refused write left the clipboard empty; that change is ours and is not
            // captured, and the next copy made elsewhere still is.
            QVERIFY(rig.board.changeCount() > before);
            QCOMPARE(rig.baseline(), std::optional<qint64>(rig.board.changeCount()));
        } else {
            // Checks that fail leave the clipboard untouched.
            QCOMPARE(rig.board.changeCount(), before);
            QCOMPARE(bytesOf(rig.board, kPlain), QByteArray("the user's clipboard"));
        }
        QVERIFY(rig.poll());
        QCoreApplication::processEvents();
        QCOMPARE(rig.store->clips().size(), 3);
        // Guards against a baseline pushed too far: a foreign copy right after the failure must
        // still be seen as new.
        rig.copy(QStringLiteral("copied afterwards"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().constFirst().text, QStringLiteral("copied afterwards"));
    }

    // The writer on its own: every write, refused or not, is the tracker's new baseline, so a
    // poll never takes it for a copy; a refused write is an error.
    void writerTakesItsWriteAsTheBaseline_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("written") << false;
        QTest::newRow("refused") << true;
    }

    void writerTakesItsWriteAsTheBaseline()
    {
        QFETCH(bool, refused);
        ServiceRig rig;
        SourceTracker tracker(rig.board, &rig.workspace);
        ClipboardWriter writer(*rig.store, rig.board, tracker);
        rig.copy(QStringLiteral("made elsewhere"));
        // A foreign change is pending before the write. The check after it therefore shows that
        // the write's baseline covers this earlier change too, not just the writer's own.
        QVERIFY(tracker.hasNewChange());
        if (refused)
            rig.board.refuseNextWrite();
        PasteboardOffer offer;
        offer.addText(QStringLiteral("written back"));
        bool threw = false;
        try {
            writer.write(offer);
        } catch (const FileError &error) {
            // Another error code leaves `threw` false, which fails the refused row.
            threw = error.code() == FileError::Code::fileWriteUnknown;
        }
        QCOMPARE(threw, refused);
        QVERIFY(!tracker.hasNewChange());
        QCOMPARE(tracker.baseline(), std::optional<qint64>(rig.board.changeCount()));
        QCOMPARE(bytesOf(rig.board, kPlain), refused ? QByteArray() : QByteArray("written back"));
    }
};

ONDREL_TEST(TestClipboardCopy)
#include "TestClipboardCopy.moc"
