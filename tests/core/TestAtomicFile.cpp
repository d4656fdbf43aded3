/*
 * Checks that AtomicFile replaces a file in one step or leaves it as it was, with owner-only
 * permissions and no temporary files behind. Write failures are forced through
 * AtomicFile::WriteOverride, so no full or read-only disk is needed. Several tests end by listing
 * temporary files, since the final content alone would not show a leftover.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AtomicFile.h"
#include "util/PosixError.h"
#include "util/Errors.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    // The old file is readable by others and the umask is cleared, so neither can be the source of
    // the private mode: write itself has to set 0600.
    void replacesPrivately()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("f.json"), "old");
        ::chmod(QFile::encodeName(tmp.file(QStringLiteral("f.json"))).constData(), 0644);
        ::umask(0);
        AtomicFile::write(tmp.file(QStringLiteral("f.json")), "new");
        ::umask(022);
        // The umask belongs to the whole process, so it is set again before the checks and later
        // tests.
        QCOMPARE(tmp.read(QStringLiteral("f.json")), QByteArray("new"));
        QCOMPARE(modeOf(tmp.file(QStringLiteral("f.json"))), 0600);
        // An empty write to a new name must still create the file.
        AtomicFile::write(tmp.file(QStringLiteral("fresh")), QByteArray());
        QCOMPARE(modeOf(tmp.file(QStringLiteral("fresh"))), 0600);
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
    }

    // A rename acts on the link's own name, so the link is swapped for a plain file and its target
    // keeps its content.
    void replacesALinkInsteadOfWritingThroughIt()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("target"), "keep");
        QVERIFY(QFile::link(outside.file(QStringLiteral("target")), tmp.file(QStringLiteral("f"))));
        AtomicFile::write(tmp.file(QStringLiteral("f")), "new");
        QCOMPARE(outside.read(QStringLiteral("target")), QByteArray("keep"));
        QVERIFY(!QFileInfo(tmp.file(QStringLiteral("f"))).isSymLink());
        QCOMPARE(tmp.read(QStringLiteral("f")), QByteArray("new"));
    }

    // Both a full disk and an exhausted quota are reported as out of space.
    void failureKeepsTheTarget_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("disk full") << ENOSPC << int(FileError::Code::fileWriteOutOfSpace);
        QTest::newRow("quota") << EDQUOT << int(FileError::Code::fileWriteOutOfSpace);
        QTest::newRow("read-only") << EROFS << int(FileError::Code::fileWriteNoPermission);
    }

    void failureKeepsTheTarget()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        TempLibrary tmp;
        tmp.write(QStringLiteral("f"), "previous");
        // Up to the last bytes this really writes, 3 at a time, so the failure comes in the middle
        // of the file. The content has 20 bytes: with 20, 17, 14, 11, 8 and 5 left a call
        // succeeds, and with 2 left it fails with the row's errno.
        AtomicFile::WriteOverride failing([err](int fd, const char *data, qint64 size) -> qint64 {
            if (size > 3)
                return qint64(::write(fd, data, 3));
            errno = err;
            return -1;
        });
        try {
            AtomicFile::write(tmp.file(QStringLiteral("f")), "a longer new content");
            QFAIL("write reported success");
        } catch (const FileError &e) {
            QCOMPARE(int(e.code()), code);
        }
        QCOMPARE(tmp.read(QStringLiteral("f")), QByteArray("previous"));
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
    }

    void linkMakesASecondName_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("no target yet") << QStringLiteral("missing");
        QTest::newRow("target is another file") << QStringLiteral("other");
        // What a kill between linking and renaming leaves: renaming a name of a file onto another
        // name of the same file changes nothing, so the temporary name must be removed.
        QTest::newRow("target already a name of the file") << QStringLiteral("same");
    }

    void linkMakesASecondName()
    {
        QFETCH(QString, before);
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "current");
        const QString source = tmp.file(QStringLiteral("library.json"));
        const QString target = tmp.file(QStringLiteral("library.backup.json"));
        // "missing" matches neither branch and leaves the target absent.
        if (before == u"other")
            tmp.write(QStringLiteral("library.backup.json"), "older");
        else if (before == u"same")
            QCOMPARE(::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()), 0);

        AtomicFile::link(source, target);
        QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), QByteArray("current"));
        // Equal content could also come from a copy. Equal identity shows that both names lead to
        // one file.
        QCOMPARE(AtomicFile::identityOf(target), AtomicFile::identityOf(source));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(source).constData(), &st), 0);
        // The source and the backup make two names. A temporary name left behind would raise the
        // count to 3.
        QCOMPARE(st.st_nlink, nlink_t(2));
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
    }

    // Opening in a missing folder gives a PosixError carrying the errno, not one of the FileError
    // codes that the write failures above map to.
    void missingFolderIsReported()
    {
        TempLibrary tmp;
        try {
            AtomicFile::write(tmp.file(QStringLiteral("missing/f")), "x");
            QFAIL("write reported success");
        } catch (const PosixError &e) {
            QCOMPARE(e.errnum(), ENOENT);
            QVERIFY(!e.description().isEmpty());
        }
    }
};

ONDREL_TEST(TestAtomicFile)
#include "TestAtomicFile.moc"
