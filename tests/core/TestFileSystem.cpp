/*
 * Checks file reading, folder cleaning and folder permissions against real files, FIFOs, devices
 * and symbolic links in temporary folders. The read table turns each result or exception into a
 * short text, so one row can state what four readers must do with the same path. The other tests
 * set up links to a second temporary folder and then look there to see whether an operation
 * reached through a link. ELOOP in a PosixError is the sign of a refused link throughout.
 */
#include "FifoReleaser.h"
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/ArchiveFiles.h"
#include "io/BoundedFile.h"
#include "io/FileSystem.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QtTest>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// How a whole-file read ended.
enum class Outcome { read, tooLarge, notRegular, link };

// The same texts fill the table's expected columns and come back from outcomeOf, so a failed
// comparison shows readable words on both sides.
QString outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::read:
        return QStringLiteral("read");
    case Outcome::tooLarge:
        return QStringLiteral("too large");
    case Outcome::notRegular:
        return QStringLiteral("not a regular file");
    case Outcome::link:
        return QStringLiteral("link refused");
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new outcome is not handled.
    return {};
}

// Runs a read; anything but the outcomes above is reported as the error's own text.
QString outcomeOf(const std::function<QByteArray()> &read, const QByteArray &expected)
{
    try {
        const QByteArray got = read();
        // The content is compared, not just the success, so a read that stops short or returns
        // other bytes is reported as unexpected.
        return got == expected ? outcomeName(Outcome::read)
                               : QStringLiteral("read %1 unexpected bytes").arg(got.size());
    } catch (const FileError &e) {
        if (e.code() == FileError::Code::fileReadTooLarge)
            return outcomeName(Outcome::tooLarge);
        // The readers report a FIFO, device or folder with this code, so here it means that the
        // path is not a regular file.
        if (e.code() == FileError::Code::fileReadCorruptFile)
            return outcomeName(Outcome::notRegular);
        return QStringLiteral("FileError %1").arg(int(e.code()));
    } catch (const PosixError &e) {
        // ELOOP is what a no-follow open gives when the last part of the path is a symbolic link.
        if (e.errnum() == ELOOP)
            return outcomeName(Outcome::link);
        return e.description();
    }
}

// Hidden and System are needed to list dot files, FIFOs and dangling links too; without them a
// leftover could go unnoticed. Sorting by name makes the result comparable with a fixed list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestFileSystem : public QObject {
    Q_OBJECT
private slots:
    // Every whole-file read takes a regular file within its limit and nothing else; readers of
    // the library's own files refuse a link, readers of a path picked elsewhere follow it.
    void wholeFileReads_data()
    {
        // Names an entry of the targets map in the test; with the prefix "link-" the path is a
        // fresh link to that entry.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        // Expected from the two readers that refuse links; the follow column is for the two that
        // accept them. The columns differ only in the link rows.
        QTest::addColumn<QString>("noFollow");
        QTest::addColumn<QString>("follow");
        const QString read = outcomeName(Outcome::read);
        const QString tooLarge = outcomeName(Outcome::tooLarge);
        const QString notRegular = outcomeName(Outcome::notRegular);
        const QString link = outcomeName(Outcome::link);
        QTest::newRow("empty file") << "file" << qint64(0) << read << read;
        QTest::newRow("under the limit") << "file" << qint64(99) << read << read;
        QTest::newRow("exactly the limit") << "file" << qint64(100) << read << read;
        // With the limit of 100, size 100 must still be read whole and 101 must fail, which pins
        // the comparison to "greater than".
        QTest::newRow("one byte over the limit") << "file" << qint64(101) << tooLarge << tooLarge;
        QTest::newRow("far over the limit") << "file" << qint64(3 << 20) << tooLarge << tooLarge;
        QTest::newRow("FIFO") << "fifo" << qint64(0) << notRegular << notRegular;
        // The device has no end and reports no useful size, so neither reading to the end nor
        // checking the size first would stop a reader; the file type has to be checked.
        QTest::newRow("/dev/zero") << "zero" << qint64(0) << notRegular << notRegular;
        QTest::newRow("folder") << "folder" << qint64(0) << notRegular << notRegular;
        QTest::newRow("link to a file") << "link-file" << qint64(10) << link << read;
        // The refusing readers must report the link and not the size, so the link is noticed
        // before the target's length counts.
        QTest::newRow("link to an oversized file") << "link-file" << qint64(101) << link << tooLarge;
        QTest::newRow("link to a FIFO") << "link-fifo" << qint64(0) << link << notRegular;
        QTest::newRow("link to /dev/zero") << "link-zero" << qint64(0) << link << notRegular;
        QTest::newRow("link to a folder") << "link-folder" << qint64(0) << link << notRegular;
    }

    void wholeFileReads()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, noFollow);
        QFETCH(QString, follow);
        // The sizes 99, 100 and 101 in the table are chosen around this value and must change with
        // it.
        constexpr qint64 limit = 100;
        TempLibrary tmp;
        // The letters repeat every 26 bytes, so byte 25 is 'z' and byte 26 is 'a' again. Shifted
        // or partly filled data would therefore differ from the expected content.
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char('a' + i % 26);

        // Opening a FIFO for reading normally blocks until a writer appears, so a reader that
        // opens it without care would hang here instead of failing.
        const QString fifo = tmp.file(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const FifoReleaser releaser(fifo);
        tmp.write(QStringLiteral("file"), content);
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("folder")));
        const QHash<QString, QString> targets{
            {QStringLiteral("file"), tmp.file(QStringLiteral("file"))},
            {QStringLiteral("fifo"), fifo},
            {QStringLiteral("zero"), QStringLiteral("/dev/zero")},
            {QStringLiteral("folder"), tmp.file(QStringLiteral("folder"))},
        };
        QString path;
        if (kind.startsWith(QStringLiteral("link-"))) {
            path = tmp.file(QStringLiteral("link"));
            // "link-" has five characters, so "link-fifo" gives "fifo". The link is made to the
            // full path of the target.
            QVERIFY(QFile::link(targets.value(kind.mid(5)), path));
        } else {
            path = targets.value(kind);
        }
        // A kind missing from the map gives an empty path; stopping here keeps a misspelt row from
        // being tested as a missing file.
        QVERIFY(!path.isEmpty());

        const CancellationToken token;
        // All four reads use the same path and limit. readBounded appears twice because its last
        // argument selects whether a link is followed, so it has to match both columns.
        QCOMPARE(outcomeOf([&] { return fs::readAll(path, limit); }, content), noFollow);
        QCOMPARE(outcomeOf([&] { return archivefiles::readBounded(path, limit, token, false); }, content), noFollow);
        QCOMPARE(outcomeOf([&] { return BoundedFile::read(path, limit); }, content), follow);
        QCOMPARE(outcomeOf([&] { return archivefiles::readBounded(path, limit, token, true); }, content), follow);
    }

    void libraryReadLimitTakesLargeFiles()
    {
        TempLibrary tmp;
        // 5 << 20 is 5,242,880 bytes, so the library limit must be at least that large.
        const QByteArray big(5 << 20, 'x');
        tmp.write(QStringLiteral("library.json"), big);
        QCOMPARE(fs::readAll(tmp.file(QStringLiteral("library.json")), fs::kMaxLibraryFileBytes), big);
    }

    // Only entries not named are removed, each relative to the listed folder, and no link inside
    // is followed.
    void removeEntriesNotInKeepsTheNamedOnes()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("precious/file.txt"), "precious");
        outside.write(QStringLiteral("single.txt"), "single");
        tmp.write(QStringLiteral("Assets/KEEP/a.png"), "kept");
        tmp.write(QStringLiteral("Assets/.hidden-keep"), "kept too");
        tmp.write(QStringLiteral("Assets/STRAY/deep/b.png"), "stray");
        tmp.write(QStringLiteral("Assets/loose.txt"), "loose");
        const QString assets = tmp.file(QStringLiteral("Assets"));
        // Three links lead outside: one to a folder, one to a file, and one inside STRAY that is
        // met only while that folder is being deleted. Each must be removed as a link, leaving its
        // target alone.
        QVERIFY(QFile::link(outside.file(QStringLiteral("precious")), assets + QStringLiteral("/folder-link")));
        QVERIFY(QFile::link(outside.file(QStringLiteral("single.txt")), assets + QStringLiteral("/file-link")));
        QVERIFY(QFile::link(outside.file(QStringLiteral("precious/file.txt")),
                            assets + QStringLiteral("/STRAY/inner-link")));

        // "absent" matches no entry: a name to keep that does not exist must not make the call
        // fail.
        const QSet<QString> keep{QStringLiteral("KEEP"), QStringLiteral(".hidden-keep"), QStringLiteral("absent")};
        QVERIFY(fs::removeEntriesNotIn(assets, keep));
        QCOMPARE(entriesOf(assets), QStringList({QStringLiteral(".hidden-keep"), QStringLiteral("KEEP")}));
        QCOMPARE(tmp.read(QStringLiteral("Assets/KEEP/a.png")), QByteArray("kept"));
        QCOMPARE(outside.read(QStringLiteral("precious/file.txt")), QByteArray("precious"));
        QCOMPARE(outside.read(QStringLiteral("single.txt")), QByteArray("single"));
    }

    // A link in place of the folder is refused: nothing in the folder it points to goes.
    void removeEntriesNotInRefusesALinkedFolder()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("target/file.txt"), "outside");
        const QString assets = tmp.file(QStringLiteral("Assets"));
        QVERIFY(QFile::link(outside.file(QStringLiteral("target")), assets));
        try {
            // The empty set keeps nothing, so a call that followed the link would delete file.txt
            // in the target.
            fs::removeEntriesNotIn(assets, {});
            QFAIL("a linked folder was cleaned");
        } catch (const PosixError &e) {
            QCOMPARE(e.errnum(), ELOOP);
        }
        QCOMPARE(outside.read(QStringLiteral("target/file.txt")), QByteArray("outside"));
        QVERIFY(QFileInfo(assets).isSymLink());

        // Asked to follow it, the listing still never leaves the folder it opened.
        QVERIFY(fs::removeEntriesWhere(
            assets, [](const QString &name) { return name == u"file.txt"; }, fs::Links::follow));
        // The file is gone from the folder behind the link, so the follow mode really worked on
        // the target, where the default call had thrown.
        QVERIFY(!QFile::exists(outside.file(QStringLiteral("target/file.txt"))));
    }

    // Making a folder private never changes what a link in its place points to.
    void privateFoldersRefuseALink()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("target/file.txt"), "outside");
        const QString target = outside.file(QStringLiteral("target"));
        // Sets the mode outright because the one given at creation depends on the umask; the later
        // check for 0755 needs a known start.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        const QString linked = tmp.file(QStringLiteral("Assets"));
        QVERIFY(QFile::link(target, linked));

        // Returns the errno of a PosixError, or 0 when nothing was thrown. Since ELOOP is not 0, a
        // call that quietly succeeds fails the comparison. Other exceptions pass through and fail
        // the test.
        const auto errnoOf = [](const std::function<void()> &f) {
            try {
                f();
            } catch (const PosixError &e) {
                return e.errnum();
            }
            return 0;
        };
        QCOMPARE(errnoOf([&] { fs::makePrivateFolders(linked); }), ELOOP);
        QCOMPARE(errnoOf([&] { fs::setMode(linked, 0700); }), ELOOP);
        QCOMPARE(modeOf(target), 0755);

        // A real folder is created private, and an existing one is accepted as it is.
        const QString fresh = tmp.file(QStringLiteral("a/b/c"));
        // Creates a, a/b and a/b/c in one call. The checks on the first and the last show that
        // parents made on the way are private too, not just the folder asked for.
        fs::makePrivateFolders(fresh);
        QCOMPARE(modeOf(fresh), 0700);
        QCOMPARE(modeOf(tmp.file(QStringLiteral("a"))), 0700);
        fs::makePrivateFolders(fresh);
        // A link to a folder above the one asked for is part of the path, and is followed.
        QVERIFY(QFile::link(tmp.file(QStringLiteral("a")), tmp.file(QStringLiteral("alias"))));
        // alias points to a, so alias/b/d ends up as a/b/d. Here b already exists and only d is
        // new.
        fs::makePrivateFolders(tmp.file(QStringLiteral("alias/b/d")));
        QCOMPARE(modeOf(tmp.file(QStringLiteral("a/b/d"))), 0700);
        // The library folder itself may be a link when the caller says so.
        fs::setMode(tmp.file(QStringLiteral("alias")), 0700, fs::Links::follow);
    }
};

ONDREL_TEST(TestFileSystem)
#include "TestFileSystem.moc"
