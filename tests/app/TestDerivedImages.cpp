/*
 * Runs DerivedImages::saveDerived against a ServiceRig store with a fake text recognizer, then
 * looks at what is left behind: the clips in the store, the asset folders and the staging area.
 * Most cases go through save(), which waits for the task, so a refusal comes back as an empty id
 * and a failure or a cancellation as an exception. The recognizer's `during` hook is how a test
 * acts in the middle of a save: it cancels the token or replaces the store while the save is
 * suspended.
 */
#include "AwaitTask.h"
#include "ServiceRig.h"
#include "TestRegistry.h"

#include "imagetools/DerivedImages.h"
#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "util/Errors.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The 4 by 3 size and the png format stay the same whatever bytes are passed, so a test can hand
// in filler of an exact length.
TransformedImage result(const QByteArray &data = QByteArray("\x89PNG derived bytes"))
{
    return TransformedImage{data, {4, 3}, ImageFormat::png};
}

// A recognizer that answers `text` and counts its calls; `during` runs while it "reads".
struct FakeRecognizer {
    QString text;
    int calls = 0;
    // Empty unless a test sets it. It runs after the call is counted and before the text is
    // returned.
    std::function<void()> during;

    // The closure holds a pointer to this object, and the coroutine reads it again after its wait.
    // Both the recognizer and the closure must therefore last until the task has ended.
    DerivedImages::Recognizer get()
    {
        return [this](QByteArray) -> QCoro::Task<QString> {
            // Counted before the wait, so a recognition that is cancelled midway still counts as
            // one call.
            ++calls;
            // The wait makes the coroutine really suspend and hand control to the event loop, as a
            // slow reading would.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(1);
            co_await timer;
            if (during)
                during();
            co_return QString(text); // a copy: the member stays as it is
        };
    }
};

// This clip is not added to the store. Its column should reappear on the saved clip, while its
// source and bundle id should be replaced.
Clip sourceClip(const QUuid &collection)
{
    Clip original = Clip::create(ClipKind::image, QStringLiteral("Holiday.jpeg"), QString(), QStringLiteral("Viewer"),
                                 QStringLiteral("org.example.Viewer"));
    original.collectionID = collection;
    original.column = QStringLiteral("Doing");
    return original;
}

// The store is passed as a plain pointer read once, so a `during` that replaces rig.store destroys
// the very store this save works with. The file name is fixed, whatever the title.
std::optional<QUuid> save(ServiceRig &rig, FakeRecognizer &recognizer, const QString &title,
                          const TransformedImage &image = result(), CancellationToken token = CancellationToken())
{
    return finish(DerivedImages::saveDerived(image, sourceClip(QUuid()), title, QStringLiteral("Holiday-resized.png"),
                                             rig.store.get(), recognizer.get(), token));
}

} // namespace

// Each test, and each data row, builds its own ServiceRig, so the counts of clips and folders
// start afresh.
class TestDerivedImages : public QObject {
    Q_OBJECT
private slots:
    void savesANewClipBesideTheSource()
    {
        ServiceRig rig;
        rig.store->addCollection(QStringLiteral("Trips"));
        const QUuid trips = rig.store->snapshot().collections.first().id;
        FakeRecognizer recognizer{QStringLiteral("Beach 2026")};
        const QByteArray bytes("\x89PNG derived bytes");
        const std::optional<QUuid> id =
            finish(DerivedImages::saveDerived(result(bytes), sourceClip(trips), QStringLiteral("Holiday-resized.png"),
                                              QStringLiteral("Holiday-resized.png"), rig.store.get(), recognizer.get()));
        // Has to come before *id below: QVERIFY leaves the function on failure, and reading an
        // empty optional is undefined.
        QVERIFY(id);
        const Clip clip = rig.store->clips().first();
        QCOMPARE(clip.id, *id);
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.title, QStringLiteral("Holiday-resized.png"));
        // The recognized text belongs in `ocr`; the clip's own text stays empty.
        QCOMPARE(clip.text, QString());
        QCOMPARE(clip.source, QStringLiteral("Ondrel"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(clip.collectionID, std::optional<QUuid>(trips));
        QCOMPARE(clip.column, QStringLiteral("Doing"));
        QCOMPARE(clip.ocr, QStringLiteral("Beach 2026"));
        // The fingerprint is the SHA-256 of the image bytes in lowercase hex. With value_or a
        // missing one fails the comparison instead of being read.
        QCOMPARE(clip.fingerprint.value_or(QString()), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(clip.assetPaths.size(), 1);
        QVERIFY(clip.assetPaths.first().endsWith(QStringLiteral("/Holiday-resized.png")));
        QFile file(rig.store->assetURL(clip.assetPaths.first())->toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    // No de-duplication: the same result twice is two clips, the first left where it was.
    void sameResultTwiceGivesTwoClips()
    {
        ServiceRig rig;
        FakeRecognizer recognizer;
        const std::optional<QUuid> first = save(rig, recognizer, QString());
        // A copy taken before the second save, so the comparison at index 1 shows any change to
        // the first clip. The new clip goes in front, at index 0.
        const Clip stored = *rig.store->clip(*first);
        const std::optional<QUuid> second = save(rig, recognizer, QString());
        QVERIFY(first && second && *first != *second);
        QCOMPARE(rig.store->clips().size(), 2);
        QCOMPARE(rig.store->clips().at(1), stored);
        QCOMPARE(rig.store->clips().at(0).fingerprint, stored.fingerprint);
        // An empty title is replaced by this one.
        QCOMPARE(stored.title, QStringLiteral("Untitled clip"));
        QCOMPARE(assetFolders(rig).size(), 2);
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("saved");
        QTest::newRow("library needs recovery") << "recovery" << false;
        QTest::newRow("sensitive text, guard on") << "guard on" << false;
        QTest::newRow("sensitive text, guard off") << "guard off" << true;
        QTest::newRow("recovery needed while the text is read") << "recovery later" << false;
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, saved);
        ServiceRig rig(refusal == QLatin1String("recovery") ? ServiceRig::Library::unreadable
                                                            : ServiceRig::Library::approved);
        // The guard is on in the recovery rows too, but their text is harmless, so it cannot be
        // the reason for those refusals.
        rig.setPreferences([&](Preferences &p) { p.sensitiveGuard = refusal != QLatin1String("guard off"); });
        FakeRecognizer recognizer{refusal.startsWith(QLatin1String("guard")) ? QStringLiteral("password = hunter2secret")
                                                                              : QStringLiteral("a sunset")};
        if (refusal == QLatin1String("recovery later")) {
            // Another window's failed write puts the library in need of recovery meanwhile.
            recognizer.during = [&] {
                // The file is spoiled first because the new store is built from that folder.
                rig.dir.write(QStringLiteral("library/library.json"), "not a library");
                rig.store = std::make_unique<ClipStore>(rig.dir.file(QStringLiteral("library")));
            };
        }
        const int before = rig.store->clips().size();
        // Stays empty when save() throws, so the one check below covers both ways of refusing: an
        // empty result and Cancelled.
        std::optional<QUuid> id;
        try {
            id = save(rig, recognizer, QStringLiteral("x.png"));
        } catch (const Cancelled &) {
            // The store the call was given went away: a silent stop, nothing written.
            QCOMPARE(refusal, QStringLiteral("recovery later"));
        }
        QCOMPARE(id.has_value(), saved);
        QCOMPARE(rig.store->clips().size(), before + (saved ? 1 : 0));
        if (saved)
            QCOMPARE(rig.store->clips().first().ocr, recognizer.text);
        QCOMPARE(assetFolders(rig).size(), saved ? 1 : 0);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    void sizeLimitIsTestedBeforeRecognition()
    {
        ServiceRig rig;
        FakeRecognizer recognizer;
        // The limit is inclusive: exactly maximumFileBytes is saved, and one byte more is refused.
        QByteArray limit(ImageTransforms::maximumFileBytes, '\0');
        QVERIFY(save(rig, recognizer, QStringLiteral("big.png"), result(limit)));
        QCOMPARE(recognizer.calls, 1);
        limit.append('\0');
        try {
            save(rig, recognizer, QStringLiteral("bigger.png"), result(limit));
            QFAIL("saved an oversized result");
        } catch (const ImageTransformError &e) {
            QCOMPARE(e.code(), ImageTransformError::Code::tooLarge);
        }
        // Still 1 from the first save; recognizing before testing the size would make it 2.
        QCOMPARE(recognizer.calls, 1);
        QCOMPARE(rig.store->clips().size(), 1);
    }

    // Wherever the work is cancelled, it stops there and leaves no clip and no file.
    void cancellationLeavesNothing_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the start") << "start";
        QTest::newRow("while the text is read") << "recognition";
        QTest::newRow("while the bytes are staged") << "staging";
    }
    void cancellationLeavesNothing()
    {
        QFETCH(QString, when);
        ServiceRig rig;
        FakeRecognizer recognizer;
        CancellationToken token;
        if (when == QLatin1String("start"))
            token.cancel();
        // The lambda keeps a copy of the token; cancelling the copy must reach the save, which was
        // given another.
        if (when == QLatin1String("recognition"))
            recognizer.during = [token] { token.cancel(); };
        // Cancelled in the next turn of the loop, while 16 MB are written on a worker.
        if (when == QLatin1String("staging"))
            recognizer.during = [token] { QTimer::singleShot(0, [token] { token.cancel(); }); };
        // Large enough to be still in writing when the posted cancel runs, yet it must stay within
        // maximumFileBytes, or the size test would end the save before the recognizer is called.
        const TransformedImage image = result(QByteArray(16 << 20, 'x'));
        QVERIFY_THROWS_EXCEPTION(Cancelled, save(rig, recognizer, QStringLiteral("x.png"), image, token));
        QCOMPARE(recognizer.calls, when == QLatin1String("start") ? 0 : 1);
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(assetFolders(rig).isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    // A failed write takes the clip out again and removes its file; a retry adds exactly one.
    void failedWriteLeavesNothingAndARetryAddsOne()
    {
        ServiceRig rig;
        // Done while writes still work, so that nothing pending from the rig's setup meets the
        // failing writer below.
        rig.store->flush();
        FakeRecognizer recognizer;
        {
            // Acts as a write to a full disk does: -1 with errno set. The inner braces end the
            // override before the retry, which needs working writes.
            AtomicFile::WriteOverride full([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
            try {
                save(rig, recognizer, QStringLiteral("x.png"));
                QFAIL("the save reported success");
            } catch (const FileError &e) {
                QCOMPARE(e.code(), FileError::Code::fileWriteUnknown);
            }
        }
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(assetFolders(rig).isEmpty());
        QVERIFY(stagingLeft(rig).isEmpty());

        // Same rig and store as the failed save, so anything left over from it would bring the
        // counts below to 2.
        QVERIFY(save(rig, recognizer, QStringLiteral("x.png")));
        QCOMPARE(rig.store->clips().size(), 1);
        QCOMPARE(assetFolders(rig).size(), 1);
    }
};

ONDREL_TEST(TestDerivedImages)
#include "TestDerivedImages.moc"
