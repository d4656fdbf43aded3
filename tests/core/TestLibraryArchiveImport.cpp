/*
 * Builds small backups in memory, alters them, and checks how ArchivePreparation accepts, refuses,
 * stages, merges and promotes them. The validation cases go straight from baseArchive through
 * change to the validator, while the import cases first encode the backup into a temporary library
 * folder and read it back from there. A successful import yields a PreparedLibraryImport, whose
 * staging folder holds the attachments until promote moves them into Assets. Cleanup deletes that
 * staging folder, so it has to come after promote when the attachments are to be kept. The merge
 * cases fill a PreparedLibraryImport by hand and touch no files.
 */
#include "ArchiveFixture.h"
#include "TestRegistry.h"

#include "io/ArchiveFiles.h"
#include "archive/ArchivePreparation.h"
#include "archive/LibraryArchive.h"
#include "util/Clock.h"
#include "util/Errors.h"

#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Has the shape Assets/<entry>/<name>. The accepted cases start from this path, and stagingLayout
// expects its last piece to survive as the staged file name.
const QString kPath = QStringLiteral("Assets/0A1B2C3D-0000-4000-8000-000000000001/picture.png");

// A small valid backup: one collection, one clip in it with one attachment.
LibraryArchive baseArchive()
{
    LibraryArchive a;
    ClipCollection c = ClipCollection::create(QStringLiteral("Work"));
    a.library.collections.append(c);
    Clip clip = Clip::create(ClipKind::image, QStringLiteral("Picture"), QString(), QString(), QString());
    // The path listed here must also be stored in assets below, because a reference without a
    // stored entry makes validation refuse the backup.
    clip.assetPaths = {kPath};
    clip.collectionID = c.id;
    a.library.clips.append(clip);
    a.assets.insert(kPath, QByteArray("picture bytes"));
    return a;
}

// QString(n, QChar) can repeat just one UTF-16 unit, and an emoji needs two, so longer pieces are
// joined here. A count of zero or less gives an empty string.
QString repeated(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Applies one named change to the base backup.
void change(LibraryArchive &a, const QString &what)
{
    // Library clips are shared records: the first one is edited as a copy and put back.
    Clip clip = a.library.clips.first();
    // This refers into the list itself, so edits need no putting back. Appending to collections
    // may move the elements, so the branches that append do not use the reference afterwards, and
    // the twin is copied before it is added.
    ClipCollection &collection = a.library.collections.first();
    // Stores an entry for the path as well as listing it, so that a refusal comes from the form of
    // the path and not from a missing attachment.
    auto referenceAndStore = [&](const QString &path) {
        clip.assetPaths.append(path);
        a.assets.insert(path, "x");
    };
    if (what == u"version 2") {
        a.version = 2;
    } else if (what == u"50,000 clips" || what == u"50,001 clips") {
        // The base clip counts towards the total, so the loop adds 49,999 or 50,000 text clips.
        // They have no attachments, which leaves the clip count as the one thing under test.
        const int n = what == u"50,000 clips" ? 50'000 : 50'001;
        while (a.library.clips.size() < n)
            a.library.clips.append(Clip::create(ClipKind::text, QString(), QStringLiteral("t"), QString(), QString()));
    } else if (what == u"1,001 collections") {
        while (a.library.collections.size() < 1'001)
            a.library.collections.append(ClipCollection::create(QStringLiteral("C%1").arg(a.library.collections.size())));
    } else if (what == u"repeated clip id") {
        a.library.clips.append(clip);
    } else if (what == u"repeated collection id") {
        // The twin gets another name so that the shared id is the only clash between the two
        // collections.
        ClipCollection twin = collection;
        twin.name = QStringLiteral("Twin");
        a.library.collections.append(twin);
    } else if (what == u"50,001 entries") {
        // Each pass adds a new key, and the base picture is already there, so 50,000 passes give
        // 50,001 entries. Empty contents keep the total size small, away from the byte limits.
        for (int i = 0; a.assets.size() < 50'001; ++i)
            a.assets.insert(QStringLiteral("Assets/F/%1").arg(i), QByteArray());
    } else if (what == u"entry of 100,000,000 bytes") {
        a.assets.insert(kPath, QByteArray(100'000'000, 'a'));
    } else if (what == u"entry of 100,000,001 bytes") {
        a.assets.insert(kPath, QByteArray(100'000'001, 'a'));
    } else if (what == u"entries of 200,000,001 bytes") {
        // No entry is larger than the 100,000,000 bytes that are accepted singly, so only the sum
        // can be refused: 100,000,000 + 100,000,000 + 1 = 200,000,001.
        a.assets.insert(kPath, QByteArray(100'000'000, 'a'));
        a.assets.insert(QStringLiteral("Assets/F/b"), QByteArray(100'000'000, 'b'));
        a.assets.insert(QStringLiteral("Assets/F/c"), QByteArray(1, 'c'));
    } else if (what == u"2,000 paths" || what == u"2,001 paths") {
        // Repeats a path that is stored, so none of the references is missing. It also shows that
        // validation counts listed paths, not distinct ones: 2,001 copies of one path are refused.
        const int n = what == u"2,000 paths" ? 2'000 : 2'001;
        while (clip.assetPaths.size() < n)
            clip.assetPaths.append(kPath);
    } else if (what == u"1,001 parts") {
        clip.parts = QList<CombinedPart>(1'001, CombinedPart(QStringLiteral("p"), {}));
    } else if (what == u"blank collection name") {
        collection.name = QStringLiteral(" \n\t ");
    } else if (what == u"name of 80 characters") {
        collection.name = QString(80, u'n');
    } else if (what == u"name of 80 emoji") {
        // Each emoji takes two QChars, so this name has a QString size of 160. It is accepted, so
        // the limit of 80 cannot be a plain comparison with size().
        collection.name = repeated(QString::fromUtf8("\xF0\x9F\x93\x81"), 80);
    } else if (what == u"name of 81 characters, 80 trimmed") {
        // One space and 80 letters make 81 characters. The row expects a refusal, so the length is
        // measured before trimming.
        collection.name = QStringLiteral(" ") + QString(80, u'n');
    } else if (what == u"101 columns") {
        collection.columns.clear();
        for (int i = 0; i < 101; ++i)
            collection.columns.append(QStringLiteral("c%1").arg(i));
    } else if (what == u"unreferenced entry with a two-piece key") {
        // No clip refers to this key, yet the row expects a refusal: stored keys are checked on
        // their own, and a key needs more than Assets and a name. The next branch adds the missing
        // middle piece and is accepted.
        a.assets.insert(QStringLiteral("Assets/loose.png"), "x");
    } else if (what == u"unreferenced valid entry") {
        a.assets.insert(QStringLiteral("Assets/F/loose.png"), "x");
    } else if (what == u"referenced path not stored") {
        clip.assetPaths.append(QStringLiteral("Assets/F/absent.png"));
    } else if (what == u"part path not stored") {
        // The clip's own list stays valid here, so the refusal shows that the paths inside parts
        // are looked up too.
        clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("p"), {QStringLiteral("Assets/F/absent.png")})};
    } else if (what == u"path of 4,096 bytes") {
        // Grows in steps of 201 characters, a slash and 200 letters, from 6 up to 6 + 20 * 201 =
        // 4,026. The last piece adds a slash and 69 letters to reach 4,096. All characters are
        // ASCII, so characters and UTF-8 bytes agree.
        QString path = QStringLiteral("Assets");
        while (path.size() + 201 <= 4'096)
            path += u'/' + QString(200, u'd');
        path += u'/' + QString(4'096 - path.size() - 1, u'f');
        referenceAndStore(path);
    } else if (what == u"path of 4,097 bytes") {
        // The prefix has 9 characters, so 4,088 letters bring the path to 4,097 bytes, one more
        // than the longest accepted.
        referenceAndStore(QStringLiteral("Assets/F/") + QString(4'097 - 9, u'f'));
    } else if (what.startsWith(u"hostile ")) {
        // Drops the 8 characters of the prefix and uses the rest as the path. The marker becomes a
        // real NUL only here, because a NUL inside the literal of a data row would end the string
        // early.
        referenceAndStore(what.mid(8).replace(QStringLiteral("<NUL>"), QString(QChar(u'\0'))));
    }
    // A name that matches no branch puts back an equal clip and leaves the backup as it was. The
    // base backup row relies on this with its empty name, so a new row needs a matching branch,
    // spelled exactly alike.
    a.library.clips.replace(0, clip);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row with fresh local objects.
class TestLibraryArchiveImport : public QObject {
    Q_OBJECT
private slots:
    // Where a limit has two rows, the accepted one sits exactly on the limit and the refused one
    // is one past it. Changing a limit means changing both rows and the matching branches of
    // change.
    void validation_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("base backup") << "" << true;
        QTest::newRow("version 2") << "version 2" << false;
        QTest::newRow("50,000 clips") << "50,000 clips" << true;
        QTest::newRow("50,001 clips") << "50,001 clips" << false;
        QTest::newRow("1,001 collections") << "1,001 collections" << false;
        QTest::newRow("repeated clip id") << "repeated clip id" << false;
        QTest::newRow("repeated collection id") << "repeated collection id" << false;
        QTest::newRow("50,001 entries") << "50,001 entries" << false;
        QTest::newRow("entry of 100,000,000 bytes") << "entry of 100,000,000 bytes" << true;
        QTest::newRow("entry of 100,000,001 bytes") << "entry of 100,000,001 bytes" << false;
        QTest::newRow("entries of 200,000,001 bytes") << "entries of 200,000,001 bytes" << false;
        QTest::newRow("2,000 paths") << "2,000 paths" << true;
        QTest::newRow("2,001 paths") << "2,001 paths" << false;
        QTest::newRow("1,001 parts") << "1,001 parts" << false;
        QTest::newRow("blank collection name") << "blank collection name" << false;
        QTest::newRow("name of 80 characters") << "name of 80 characters" << true;
        QTest::newRow("name of 80 emoji") << "name of 80 emoji" << true;
        QTest::newRow("name of 81 characters, 80 trimmed") << "name of 81 characters, 80 trimmed" << false;
        QTest::newRow("101 columns") << "101 columns" << false;
        QTest::newRow("unreferenced entry with a two-piece key") << "unreferenced entry with a two-piece key" << false;
        QTest::newRow("unreferenced valid entry") << "unreferenced valid entry" << true;
        QTest::newRow("referenced path not stored") << "referenced path not stored" << false;
        QTest::newRow("part path not stored") << "part path not stored" << false;
        QTest::newRow("path of 4,096 bytes") << "path of 4,096 bytes" << true;
        QTest::newRow("path of 4,097 bytes") << "path of 4,097 bytes" << false;
        // From here on the row name describes the path and the second value carries it. Apart from
        // the absolute ones, these paths show that an empty, "." or ".." piece or a wrong-case
        // first piece is enough for a refusal.
        QTest::newRow("parent piece") << "hostile Assets/../../etc/passwd" << false;
        QTest::newRow("absolute path") << "hostile /etc/passwd" << false;
        QTest::newRow("absolute Assets path") << "hostile /Assets/F/x" << false;
        QTest::newRow("doubled slash") << "hostile Assets//x" << false;
        QTest::newRow("dot piece") << "hostile Assets/./x" << false;
        QTest::newRow("trailing slash") << "hostile Assets/F/x/" << false;
        QTest::newRow("lower-case assets") << "hostile assets/F/x" << false;
        QTest::newRow("NUL inside") << "hostile Assets/F/x<NUL>/../../y" << false;
    }

    void validation()
    {
        QFETCH(QString, what);
        QFETCH(bool, accepted);
        LibraryArchive a = baseArchive();
        change(a, what);
        // A row that should pass expects -1 from fileErrorOf. All refusals share one code, so the
        // row name is what tells which rule was broken.
        QCOMPARE(fileErrorOf([&] { ArchivePreparation::validate(a); }),
                 accepted ? -1 : int(FileError::Code::fileReadCorruptFile));
    }

    // The last row gets through validation, as its path is 9 + 200 * 3 = 609 bytes, well below
    // 4,096. It fails when the file is written: the name is cut to 180 characters, which is still
    // 540 bytes, hence a different error code.
    void refusedFilesLeaveNothing_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("code");
        QTest::newRow("repeated clip id") << "repeated clip id" << int(FileError::Code::fileReadCorruptFile);
        QTest::newRow("version 2") << "version 2" << int(FileError::Code::fileReadCorruptFile);
        QTest::newRow("hostile parent piece") << "hostile Assets/../x/y" << int(FileError::Code::fileReadCorruptFile);
        // Staging starts and then fails: 180 three-byte characters do not fit a file name.
        QTest::newRow("name too long for the file system")
            << QStringLiteral("hostile Assets/F/") + QString(200, QChar(0x65E5)) << int(FileError::Code::fileWriteInvalidFileName);
    }

    // A refused backup, read from a file, leaves no staging folder and no attachment behind.
    void refusedFilesLeaveNothing()
    {
        QFETCH(QString, what);
        QFETCH(int, code);
        LibraryArchive a = baseArchive();
        change(a, what);
        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        target.write(QStringLiteral("backup.ondrel"), a.encode());
        QCOMPARE(fileErrorOf([&] {
                     ArchivePreparation::imported(target.file(QStringLiteral("backup.ondrel")), target.path(), std::nullopt,
                                                  CancellationToken::none());
                 }),
                 code);
        // The empty Assets folder made above is not in the expected list, so filesBelow reports
        // files and not bare folders. An empty staging folder would go unnoticed here, which is
        // why the next check looks for entries starting with a dot.
        QCOMPARE(filesBelow(target.path()), QStringList{QStringLiteral("backup.ondrel")});
        QVERIFY(entriesWithPrefix(target.path(), QStringLiteral(".")).isEmpty());
    }

    void cancelledImportLeavesNothing()
    {
        TempLibrary target;
        target.write(QStringLiteral("backup.ondrel"), baseArchive().encode());
        CancellationToken token;
        // Cancelled before the import starts, so the call must end in Cancelled rather than return
        // a prepared import. The backup file itself has to remain.
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, ArchivePreparation::imported(target.file(QStringLiteral("backup.ondrel")),
                                                                         target.path(), std::nullopt, token));
        QCOMPARE(filesBelow(target.path()), QStringList{QStringLiteral("backup.ondrel")});
    }

    // Odd but acceptable names are staged as <entry>/<name> inside the staging folder, one entry
    // folder per attachment, so equal names never meet.
    void stagingLayout()
    {
        // The name of this second temporary folder becomes the entry piece of one path below. It
        // must still be empty after the import, which shows that a name from the backup does not
        // choose where a file is written.
        TempLibrary outside;
        LibraryArchive a = baseArchive();
        Clip clip = a.library.clips.first();
        // Covers equal names under different entries, control characters, a name longer than 180
        // characters, a name made of dots, and extra folder levels. Just the last piece survives:
        // Assets/F/G/H/deep.png becomes Assets/<entry>/deep.png.
        const QStringList paths = {
            QStringLiteral("Assets/A/same.png"),
            QStringLiteral("Assets/B/same.png"),
            QStringLiteral("Assets/C/evil\nname\x01\x7f.txt"),
            QStringLiteral("Assets/D/") + QString(200, u'x'),
            QStringLiteral("Assets/E/..."),
            QStringLiteral("Assets/F/G/H/deep.png"),
            QStringLiteral("Assets/") + QDir(outside.path()).dirName() + QStringLiteral("/escape.txt"),
        };
        // Each attachment contains its own path, so comparing bytes later proves which original a
        // staged file came from, even for the two called same.png.
        for (const QString &p : paths)
            a.assets.insert(p, p.toUtf8());
        clip.assetPaths += paths;
        clip.assetPaths.append(paths.first()); // listed twice, kept once
        // Unlike the clip's own list, a part keeps its repeats. Both copies must come out as the
        // same rewritten path, and no second file is staged for them.
        clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("part"), {paths.at(1), paths.at(1)})};
        a.library.clips.replace(0, clip);
        a.assets.insert(QStringLiteral("Assets/Z/unused.png"), "never staged");
        Clip orphan = Clip::create(ClipKind::text, QString(), QStringLiteral("orphan"), QString(), QString());
        // An unknown collection does not make the import fail. The clip is kept and its
        // collectionID is cleared, as checked near the end.
        orphan.collectionID = newUuid(); // a collection the backup does not hold
        a.library.clips.append(orphan);

        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        target.write(QStringLiteral("backup.ondrel"), a.encode());
        // Must be set before the import, which stamps the clip and the collection with the current
        // time. With the clock fixed, modifiedAt can be compared exactly.
        const Clock::Override clock(Date(9.0e8));
        PreparedLibraryImport prepared = ArchivePreparation::imported(target.file(QStringLiteral("backup.ondrel")),
                                                                      target.path(), std::nullopt, CancellationToken::none());

        const QStringList staged = filesBelow(prepared.staging);
        // Seven paths and the base picture give 8 files. The repeated path and the unused entry
        // would each raise the count if they were staged.
        QCOMPARE(staged.size(), paths.size() + 1); // the base picture too
        QCOMPARE(prepared.entryFolders.size(), staged.size());
        // Everything the import wrote lies inside the staging folder.
        QStringList all = filesBelow(target.path());
        // The backup was there before the import, so it is taken out first. The slash after the
        // staging path keeps a sibling folder whose name merely starts the same from passing.
        all.removeOne(QStringLiteral("backup.ondrel"));
        for (const QString &f : all)
            QVERIFY2(f.startsWith(QDir(target.path()).relativeFilePath(prepared.staging) + u'/'), qPrintable(f));
        QVERIFY(filesBelow(outside.path()).isEmpty());

        const Clip &now = prepared.library.clips.first();
        QCOMPARE(now.assetPaths.size(), paths.size() + 1);
        QCOMPARE(now.parts->first().assetPaths.size(), 2);
        QCOMPARE(now.parts->first().assetPaths.at(0), now.parts->first().assetPaths.at(1));
        QSet<QString> entries;
        // Relies on the import keeping the order of paths: index 0 is the base picture and index i
        // is paths.at(i - 1). The repeat at the end has been dropped, so the index stays in range.
        for (qsizetype i = 0; i < now.assetPaths.size(); ++i) {
            const QString &p = now.assetPaths.at(i);
            const QStringList pieces = p.split(u'/');
            QCOMPARE(pieces.size(), 3);
            QCOMPARE(pieces.at(0), QStringLiteral("Assets"));
            QVERIFY(prepared.entryFolders.contains(pieces.at(1)));
            entries.insert(pieces.at(1));
            const QString original = i == 0 ? kPath : paths.at(i - 1);
            QCOMPARE(pieces.at(2), QString(original.section(u'/', -1)).left(180));
            const QByteArray expected = i == 0 ? QByteArray("picture bytes") : original.toUtf8();
            QCOMPARE(readFileOrEmpty(prepared.staging + u'/' + pieces.at(1) + u'/' + pieces.at(2)), expected);
        }
        // As many distinct entry folders as paths means that no two attachments share a folder.
        QCOMPARE(entries.size(), now.assetPaths.size());
        QCOMPARE(prepared.library.clips.at(1).collectionID, std::nullopt);
        QCOMPARE(prepared.library.collections.first().modifiedAt, std::optional<Date>(Date(9.0e8)));
        QCOMPARE(now.modifiedAt, Date(9.0e8));
        prepared.cleanup();
        QCOMPARE(filesBelow(target.path()), QStringList{QStringLiteral("backup.ondrel")});
    }

    // A backup collection joins a live one when the names match without regard to case. Its clips
    // keep their column if the live collection has it, otherwise they take the first live column,
    // or Saved if there are none. With live columns Ideas and Done, a clip in Doing lands in
    // Ideas.
    void merge_data()
    {
        QTest::addColumn<QString>("liveName");
        QTest::addColumn<QStringList>("liveColumns");
        QTest::addColumn<QString>("backupName");
        QTest::addColumn<QString>("clipColumn");
        QTest::addColumn<bool>("joins");
        QTest::addColumn<QString>("column");
        const QStringList board{QStringLiteral("Ideas"), QStringLiteral("Doing")};
        QTest::newRow("other letter case, column present")
            << "Projects" << board << "PROJECTS" << "Doing" << true << "Doing";
        QTest::newRow("column missing: first column")
            << "Projects" << QStringList{QStringLiteral("Ideas"), QStringLiteral("Done")} << "projects" << "Doing" << true << "Ideas";
        QTest::newRow("no columns: Saved") << "Projects" << QStringList() << "projects" << "Doing" << true << "Saved";
        QTest::newRow("other name: added, column kept") << "Projects" << board << "Other" << "Anything" << false << "Anything";
        QTest::newRow("names are not trimmed") << "Projects" << board << " Projects" << "Doing" << false << "Doing";
    }

    void merge()
    {
        QFETCH(QString, liveName);
        QFETCH(QStringList, liveColumns);
        QFETCH(QString, backupName);
        QFETCH(QString, clipColumn);
        QFETCH(bool, joins);
        QFETCH(QString, column);

        LibrarySnapshot live;
        ClipCollection existing = ClipCollection::create(liveName);
        existing.columns = liveColumns;
        live.collections.append(existing);
        live.clips.append(Clip::create(ClipKind::text, QString(), QStringLiteral("already here"), QString(), QString()));
        live.preferences.limit = 7;
        SmartRule rule = SmartRule::create();
        live.rules.append(rule);

        // No archive is read and no staging folder is set, as merged needs just the library part.
        PreparedLibraryImport prepared;
        ClipCollection incoming = ClipCollection::create(backupName);
        incoming.columns = {clipColumn};
        prepared.library.collections.append(incoming);
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("imported"), QString(), QString());
        clip.collectionID = incoming.id;
        clip.column = clipColumn;
        prepared.library.clips.append(clip);
        Clip loose = Clip::create(ClipKind::text, QString(), QStringLiteral("loose"), QString(), QString());
        // A clip without a collection has no list of columns to be fitted to, so this column must
        // come through unchanged in every row.
        loose.column = QStringLiteral("Whatever");
        prepared.library.clips.append(loose);
        // Two rules against one live rule tell the outcomes apart: 1 means the live rules stayed,
        // 2 that they were replaced, 3 that both sets were joined.
        prepared.library.rules.append(SmartRule::create());
        prepared.library.rules.append(SmartRule::create());

        const LibrarySnapshot merged = prepared.merged(live);
        QCOMPARE(merged.clips.size(), 3);
        QCOMPARE(merged.clips.first().text, QStringLiteral("already here"));
        QCOMPARE(merged.clips.at(1).text, QStringLiteral("imported"));
        QCOMPARE(merged.collections.size(), joins ? 1 : 2);
        // A joined clip must point to the live collection's id. The backup's own id would lead to
        // a collection that is not in the merged library.
        QCOMPARE(*merged.clips.at(1).collectionID, joins ? existing.id : incoming.id);
        QCOMPARE(merged.clips.at(1).column, column);
        QCOMPARE(merged.clips.at(2).column, QStringLiteral("Whatever"));
        QCOMPARE(merged.clips.at(2).collectionID, std::nullopt);
        // The live library's own settings and rules stay.
        QCOMPARE(merged.preferences.limit, 7);
        QCOMPARE(merged.rules.size(), 1);
    }

    // Collections of one backup can match each other, and a second import of the same backup
    // lands in the collections of the first.
    void importingTwiceDoublesClipsNotCollections()
    {
        ArchiveFixture f;
        ClipCollection lower = ClipCollection::create(QStringLiteral("projects"));
        f.library.collections.append(lower);
        Clip last = f.library.clips.last();
        last.collectionID = lower.id;
        f.library.clips.replace(f.library.clips.size() - 1, last);
        const LibraryArchive archive = ArchivePreparation::archiveOf(f.library, f.dir.path(), CancellationToken::none());
        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        target.write(QStringLiteral("backup.ondrel"), archive.encode());

        LibrarySnapshot live;
        // The first round merges into an empty library and the second into the result of the
        // first. Promote has to come before cleanup in each round, or the attachments would be
        // deleted along with the staging folder.
        for (int round = 0; round < 2; ++round) {
            PreparedLibraryImport prepared = ArchivePreparation::imported(target.file(QStringLiteral("backup.ondrel")),
                                                                          target.path(), std::nullopt, CancellationToken::none());
            live = prepared.merged(live);
            prepared.promote(target.path());
            prepared.cleanup();
        }
        QCOMPARE(live.clips.size(), 2 * f.library.clips.size());
        QCOMPARE(live.collections.size(), 1);
        QSet<QUuid> ids;
        // Both rounds read the same file, so equal counts show that each import gives its clips
        // new ids instead of reusing those in the backup.
        for (const Clip &c : live.clips)
            ids.insert(c.id);
        QCOMPARE(ids.size(), live.clips.size());
        QCOMPARE(*live.clips.first().collectionID, live.collections.first().id);
        QCOMPARE(*live.clips.last().collectionID, live.collections.first().id);
        // Two rounds of three attachment folders each. Entry folders get new names per import, so
        // the second round does not collide with the first.
        QCOMPARE(QDir(target.file(QStringLiteral("Assets"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);
    }

    void mergeLimit_data()
    {
        QTest::addColumn<int>("incoming");
        QTest::addColumn<bool>("fits");
        QTest::newRow("40,000 + 10,000") << 10'000 << true;
        QTest::newRow("40,000 + 10,001") << 10'001 << false;
    }

    // Neither list is over the limit alone; the sum decides. 40,000 + 10,000 = 50,000 still fits,
    // and one more clip gives fileReadTooLarge, not the corrupt-file code used by validation.
    void mergeLimit()
    {
        QFETCH(int, incoming);
        QFETCH(bool, fits);
        LibrarySnapshot live;
        live.clips = QList<Clip>(40'000);
        PreparedLibraryImport prepared;
        prepared.library.clips = QList<Clip>(incoming);
        QCOMPARE(fileErrorOf([&] { (void)prepared.merged(live); }), fits ? -1 : int(FileError::Code::fileReadTooLarge));
    }

    // Each entry folder moves into Assets as its own attachment folder and back again.
    void promoteAndRollback()
    {
        ArchiveFixture f;
        TempLibrary target;
        QDir().mkpath(target.file(QStringLiteral("Assets")));
        target.write(QStringLiteral("backup.ondrel"), ArchivePreparation::archiveOf(f.library, f.dir.path(), CancellationToken::none()).encode());
        PreparedLibraryImport prepared = ArchivePreparation::imported(target.file(QStringLiteral("backup.ondrel")),
                                                                      target.path(), std::nullopt, CancellationToken::none());
        // These paths are relative to the staging folder, in the form <entry>/<name>. Promote
        // keeps both pieces, so the same list can be compared with the contents of Assets
        // afterwards.
        const QStringList stagedBefore = filesBelow(prepared.staging);

        prepared.promote(target.path());
        QVERIFY(filesBelow(prepared.staging).isEmpty());
        QCOMPARE(filesBelow(target.file(QStringLiteral("Assets"))), stagedBefore);
        // The rewritten clip paths already name the final place in Assets, so they resolve once
        // the folders have been moved, with no further change to the library.
        for (const Clip &c : prepared.library.clips)
            for (const QString &p : c.assetPaths)
                QCOMPARE(ArchivePreparation::assetLocation(target.path(), p), std::optional<QString>(archivefiles::canonicalPath(target.file(p))));

        // The staging folder has to survive promote, since rollback moves the folders back into it
        // and the failing promote below starts from there.
        prepared.rollback(target.path());
        QVERIFY(filesBelow(target.file(QStringLiteral("Assets"))).isEmpty());
        QCOMPARE(filesBelow(prepared.staging), stagedBefore);

        // A move that fails part-way takes back the folders already moved.
        const QString taken = target.file(QStringLiteral("Assets/") + prepared.entryFolders.at(1));
        // Takes the name of the second entry folder, so that with folders moved in list order the
        // first is already in Assets when the clash comes. The file added next keeps the folder
        // from being empty.
        QDir().mkpath(taken);
        target.write(QStringLiteral("Assets/") + prepared.entryFolders.at(1) + QStringLiteral("/mine.txt"), "keep me");
        QCOMPARE(failure(prepared, target.path()), EEXIST);
        QCOMPARE(filesBelow(target.file(QStringLiteral("Assets"))),
                 QStringList{prepared.entryFolders.at(1) + QStringLiteral("/mine.txt")});
        QCOMPARE(filesBelow(prepared.staging), stagedBefore);
        // After a failed promote the list of moved folders must be empty again, otherwise a later
        // rollback would try to move back folders that are already in staging.
        QVERIFY(prepared.promoted.isEmpty());

        // Removes the staging folder, including the entry folder with the same name as the taken
        // one, and must leave the existing folder in Assets alone.
        prepared.cleanup();
        QVERIFY(!QFileInfo::exists(prepared.staging));
        QCOMPARE(target.read(QStringLiteral("Assets/") + prepared.entryFolders.at(1) + QStringLiteral("/mine.txt")),
                 QByteArray("keep me"));
    }

private:
    // A file that cannot be opened gives empty bytes. The expected contents in stagingLayout are
    // never empty, so a missing file shows up there as a failed comparison.
    static QByteArray readFileOrEmpty(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Returns the errno of the failed move, or 0 if promote went through. Any exception other than
    // PosixError passes on to the caller. The import is taken by reference so that its promoted
    // list can be checked afterwards.
    static int failure(PreparedLibraryImport &prepared, const QString &folder)
    {
        try {
            prepared.promote(folder);
        } catch (const PosixError &e) {
            return e.errnum();
        }
        return 0;
    }
};

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file, and it must come after the class definition.
ONDREL_TEST(TestLibraryArchiveImport)
#include "TestLibraryArchiveImport.moc"
