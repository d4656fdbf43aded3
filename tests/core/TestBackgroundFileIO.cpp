/*
 * Checks the file work done away from the calling thread: bounded reads, private writes,
 * fingerprints, removal, and the run function that carries a piece of work to a worker and its
 * result back. Reads, writes and fingerprints are called directly with a cancellation token, while
 * run and remove return tasks that finish waits for. Much of it concerns cancellation, which must
 * end in Cancelled and leave no file, folder or unclaimed value behind. BoundedFile is tested
 * beside BackgroundFileIO because both enforce a size limit but report bad arguments differently.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/BackgroundFileIO.h"
#include "io/BoundedFile.h"
#include "io/FileSystem.h"
#include "util/PosixError.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <atomic>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Returns the code of the FileError that f throws. Other exception types pass through to the test.
template <typename F>
FileError::Code fileErrorCode(F &&f)
{
    try {
        f();
    } catch (const FileError &e) {
        return e.code();
    }
    // No code can stand for "nothing thrown", so this aborts the whole test program instead of
    // returning.
    qFatal("no FileError thrown");
}

// The bytes run 0, 31, 62 up to 248, then 28, and repeat after 251 positions. As 251 is prime and
// does not divide a power of two, a block that is lost, repeated or out of place changes the data.
QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(i * 31 % 251);
    return b;
}

} // namespace

class TestBackgroundFileIO : public QObject {
    Q_OBJECT
private slots:
    // The limit is inclusive: 5,000 bytes pass a limit of 5,000 and 5,001 do not. The larger sizes
    // sit at and around multiples of 1 MiB, where a loop that reads in pieces could miscount.
    void boundedReads_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty, limit 0") << qint64(0) << qint64(0) << true;
        QTest::newRow("one byte, limit 0") << qint64(1) << qint64(0) << false;
        QTest::newRow("exactly the limit") << qint64(5000) << qint64(5000) << true;
        QTest::newRow("one byte over") << qint64(5001) << qint64(5000) << false;
        QTest::newRow("3 MiB under 10 MiB") << qint64(3 << 20) << qint64(10 << 20) << true;
        QTest::newRow("chunk plus one at the limit") << qint64((1 << 20) + 1) << qint64((1 << 20) + 1) << true;
        // 2,097,152 bytes against a limit of 2,097,151, so the excess is the very last byte.
        QTest::newRow("two chunks over") << qint64(2 << 20) << qint64((2 << 20) - 1) << false;
    }

    void boundedReads()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, accepted);
        TempLibrary tmp;
        const QByteArray data = pattern(size);
        tmp.write(QStringLiteral("f"), data);
        const QUrl url = QUrl::fromLocalFile(tmp.file(QStringLiteral("f")));
        // Both readers must return the same bytes and refuse the same sizes, so each row runs
        // through the two of them.
        if (accepted) {
            QCOMPARE(BackgroundFileIO::read(url, limit, CancellationToken()), data);
            QCOMPARE(BoundedFile::read(url, limit), data);
        } else {
            QCOMPARE(fileErrorCode([&] { BackgroundFileIO::read(url, limit, CancellationToken()); }),
                     FileError::Code::fileReadTooLarge);
            QCOMPARE(fileErrorCode([&] { BoundedFile::read(url, limit); }), FileError::Code::fileReadTooLarge);
        }
    }

    // The two readers differ here. BackgroundFileIO calls a negative limit or a URL that is not a
    // local file an invalid file name; BoundedFile treats the negative limit as too small for the
    // file and reports the URL as a PosixError.
    void badReadArguments()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("f"), "x");
        const QUrl url = QUrl::fromLocalFile(tmp.file(QStringLiteral("f")));
        QCOMPARE(fileErrorCode([&] { BackgroundFileIO::read(url, -1, CancellationToken()); }),
                 FileError::Code::fileReadInvalidFileName);
        QCOMPARE(fileErrorCode([&] {
                     BackgroundFileIO::read(QUrl(QStringLiteral("https://example.com/f")), 10, CancellationToken());
                 }),
                 FileError::Code::fileReadInvalidFileName);
        QCOMPARE(fileErrorCode([&] { BoundedFile::read(url, -1); }), FileError::Code::fileReadTooLarge);
        QVERIFY_THROWS_EXCEPTION(PosixError, BoundedFile::read(QUrl(QStringLiteral("https://example.com/f")), 10));
        try {
            // This overload takes a path instead of a URL. The missing file keeps its errno.
            BoundedFile::read(tmp.file(QStringLiteral("missing")), 10);
            QFAIL("read a missing file");
        } catch (const PosixError &e) {
            QCOMPARE(e.errnum(), ENOENT);
        }
    }

    // The token is cancelled before the call and the file is well within the limit, so Cancelled
    // is the only error that can be expected.
    void cancelledReadStops()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("f"), pattern(3 << 20));
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled,
                                 BackgroundFileIO::read(QUrl::fromLocalFile(tmp.file(QStringLiteral("f"))), 10 << 20, token));
    }

    void writesArePrivate()
    {
        TempLibrary tmp;
        const QString path = tmp.file(QStringLiteral("out"));
        // Empty data gives the writer no bytes to loop over, but the file must still appear with
        // mode 0600.
        BackgroundFileIO::write(QByteArray(), path, CancellationToken());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(tmp.read(QStringLiteral("out")), QByteArray());

        tmp.write(QStringLiteral("old"), "previous content that is longer");
        ::chmod(QFile::encodeName(tmp.file(QStringLiteral("old"))).constData(), 0644);
        // Two whole MiB and 7 bytes, so the last piece is a short one.
        const QByteArray data = pattern((2 << 20) + 7);
        BackgroundFileIO::write(data, tmp.file(QStringLiteral("old")), CancellationToken());
        QCOMPARE(tmp.read(QStringLiteral("old")), data);
        // The file existed with mode 0644, so passing a mode at creation is not enough: an
        // overwrite has to tighten it too.
        QCOMPARE(modeOf(tmp.file(QStringLiteral("old"))), 0600);
    }

    // AtomicFile replaces a link, while this writer refuses it with fileWriteUnknown. In both
    // cases the file behind the link keeps its content.
    void writeNeverFollowsALink()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("target"), "keep");
        QVERIFY(QFile::link(outside.file(QStringLiteral("target")), tmp.file(QStringLiteral("planted"))));
        QCOMPARE(fileErrorCode([&] {
                     BackgroundFileIO::write("evil", tmp.file(QStringLiteral("planted")), CancellationToken());
                 }),
                 FileError::Code::fileWriteUnknown);
        QCOMPARE(outside.read(QStringLiteral("target")), QByteArray("keep"));
    }

    void cancelledWriteLeavesNothing()
    {
        TempLibrary tmp;
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, BackgroundFileIO::write(pattern(3 << 20), tmp.file(QStringLiteral("f")), token));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("f"))));
        // With no bytes to write, a check made only between pieces would be skipped. The token has
        // to be looked at for empty data too.
        QVERIFY_THROWS_EXCEPTION(Cancelled, BackgroundFileIO::write(QByteArray(), tmp.file(QStringLiteral("g")), token));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("g"))));
    }

    // Published SHA-256 test values, written as 64 lower-case hex digits.
    void fingerprints_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray()
                               << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("a million a's") << QByteArray(1000000, 'a')
                                       << QStringLiteral("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }

    void fingerprints()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, digest);
        QCOMPARE(BackgroundFileIO::fingerprint(data, CancellationToken()), digest);
    }

    // Hashing piece by piece must give the digest of the whole. The size is not a multiple of 1
    // MiB, so 5 bytes remain for the end.
    void fingerprintChunksMatchOneShot()
    {
        const QByteArray data = pattern((3 << 20) + 5);
        const QString digest = BackgroundFileIO::fingerprint(data, CancellationToken());
        QCOMPARE(digest, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
        CancellationToken cancelled;
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, BackgroundFileIO::fingerprint(data, cancelled));
        // Empty data is never checked.
        QCOMPARE(BackgroundFileIO::fingerprint(QByteArray(), cancelled).size(), 64);
    }

    void runReturnsTheWorksValue()
    {
        const auto mainThread = QThread::currentThread();
        // Written on the worker and read here, hence atomic. The pointer is only compared, not
        // followed, so it does not matter whether that thread still exists.
        std::atomic<QThread *> workThread{nullptr};
        const int value = finish(BackgroundFileIO::run(CancellationToken(), [&](const CancellationToken &) {
            workThread = QThread::currentThread();
            return 42;
        }));
        QCOMPARE(value, 42);
        QVERIFY(workThread.load() != mainThread);
    }

    // Work that throws produces no value, so its error reaches the caller and the discard function
    // stays unused.
    void runPassesTheWorksErrorOn()
    {
        int discarded = 0;
        try {
            // The work's lambda only throws, so it needs the written return type int; otherwise it
            // would be deduced as void and would not match the discard function's argument.
            finish(BackgroundFileIO::run(
                CancellationToken(),
                [](const CancellationToken &) -> int { throw FileError(FileError::Code::fileWriteOutOfSpace); },
                std::function<QCoro::Task<void>(int)>([&](int) -> QCoro::Task<void> {
                    ++discarded;
                    co_return;
                })));
            QFAIL("no error");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileWriteOutOfSpace);
        }
        QCOMPARE(discarded, 0);
    }

    // A token cancelled beforehand must stop run before the work begins. Checking only afterwards
    // would still give Cancelled but would leave side effects, which is what the flag detects.
    void runFromACancelledCallerNeverStarts()
    {
        CancellationToken token;
        token.cancel();
        std::atomic<bool> called{false};
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(BackgroundFileIO::run(token, [&](const CancellationToken &) {
                                     called = true;
                                     return 1;
                                 })));
        QVERIFY(!called);
    }

    void lateValueIsDiscardedOnce()
    {
        CancellationToken token;
        // A list instead of a flag, so that a second discard would show as 7, 7.
        QList<int> discarded;
        // A coroutine lambda keeps its captures in the closure object, so onDiscard has to live
        // until the task is finished.
        std::function<QCoro::Task<void>(int)> onDiscard = [&](int v) -> QCoro::Task<void> {
            discarded.append(v);
            co_return;
        };
        // The caller is cancelled while work that never checks keeps running to its value.
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(BackgroundFileIO::run(
                                                token,
                                                [](const CancellationToken &t) {
                                                    // Cancelling from inside the work fixes the timing:
                                                    // the token is cancelled after the work has started
                                                    // and before its value is returned. The caller gets
                                                    // Cancelled and the 7 goes to onDiscard.
                                                    t.cancel();
                                                    return 7;
                                                },
                                                onDiscard)));
        QCOMPARE(discarded, QList<int>{7});
    }

    // Two owners clean up the staging folder. If the write stops with Cancelled, the work removes
    // the folder itself and throws again; if the write completes, the folder's path is a late
    // value and onDiscard removes it. A cancellation before the start creates no folder.
    void cancelledStagedWriteLeavesNothingBehind()
    {
        TempLibrary tmp;
        const QString staging = tmp.file(QStringLiteral(".asset-import-test"));
        // 64 MiB keeps the write busy for a while, which gives the cancellation below a chance to
        // arrive during it.
        const QByteArray data = pattern(64 << 20);
        CancellationToken token;
        // The folder is taken by value because the coroutine is suspended during the removal, when
        // a reference might no longer be valid.
        std::function<QCoro::Task<void>(QString)> onDiscard = [](QString folder) -> QCoro::Task<void> {
            QCoro::Task<void> removal = BackgroundFileIO::remove(folder);
            co_await removal;
        };
        // The work captures its own copies because it runs on another thread. QByteArray shares
        // its data, so the 64 MiB are not duplicated.
        auto task = BackgroundFileIO::run(
            token,
            [staging, data](const CancellationToken &t) {
                fs::makePrivateFolders(staging);
                try {
                    BackgroundFileIO::write(data, staging + QStringLiteral("/file.bin"), t);
                } catch (...) {
                    // The exception has to be passed on after the removal, or run would take the
                    // work for a success.
                    fs::removeTree(staging);
                    throw;
                }
                return staging;
            },
            onDiscard);
        // Whether the write notices the cancellation or finishes first, nothing stays.
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(std::move(task)));
        QVERIFY(!QFile::exists(staging));
    }

    // Removing a missing path completes without an error, which lets cleanup code call remove
    // without looking first.
    void removeNeverFails()
    {
        TempLibrary tmp;
        finish(BackgroundFileIO::remove(tmp.file(QStringLiteral("missing"))));
        TempLibrary outside;
        outside.write(QStringLiteral("keep/file"), "keep");
        tmp.write(QStringLiteral("tree/a/b"), "b");
        // The tree holds a link to a folder outside. Removal has to delete the link itself;
        // following it would delete the other library's file, which is checked last.
        QVERIFY(QFile::link(outside.file(QStringLiteral("keep")), tmp.file(QStringLiteral("tree/a/link"))));
        finish(BackgroundFileIO::remove(tmp.file(QStringLiteral("tree"))));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("tree"))));
        QCOMPARE(outside.read(QStringLiteral("keep/file")), QByteArray("keep"));
    }
};

ONDREL_TEST(TestBackgroundFileIO)
#include "TestBackgroundFileIO.moc"
