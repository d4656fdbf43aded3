// The change journal: changes saved without rewriting the library, replay at opening, torn and
// unreadable journals, the bound, and kill -9 at every step of an append and of a rewrite.
#include "StoreCrashScript.h"
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/FileSystem.h"
#include "model/LibraryCoding.h"
#include "store/ChangeJournal.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/ContentHash.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Every entry of a folder with its size and modification time: what a write would change.
QStringList folderState(const QString &folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(it.filePath()).constData(), &st);
        state.append(QStringLiteral("%1 %2 %3.%4")
                         .arg(it.filePath())
                         .arg(qint64(st.st_size))
                         .arg(qint64(st.st_mtim.tv_sec))
                         .arg(qint64(st.st_mtim.tv_nsec)));
    }
    state.sort();
    return state;
}

QByteArray encoded(const LibrarySnapshot &s) { return coding::encodeLibrary(s); }

// A journal line of this JSON, with its hash.
QByteArray lineOf(const QByteArray &json) { return ContentHash::hex(ContentHash::of(json)) + ' ' + json; }

// What opening may change besides writing: its lock file, and temporary files a killed writer
// left behind (removed as leftovers).
QStringList withoutLockAndLeftovers(QStringList state)
{
    state.removeIf([](const QString &e) {
        const QString name = e.section(u' ', 0, 0).section(u'/', -1);
        return name == ClipStore::kLockFileName || (name.startsWith(u'.') && name.contains(QStringLiteral(".tmp-")));
    });
    return state;
}

QStringList textsOf(const LibrarySnapshot &s)
{
    QStringList texts;
    for (const Clip &c : s.clips)
        texts.append(c.text);
    return texts;
}

// A library folder whose library.json holds `base` and whose journal holds the inserts of
// `texts` made after it (the store that made them was killed before any rewrite: it is left
// without its destructor's fold).
void journalled(const TempLibrary &tmp, const QStringList &texts)
{
    auto *store = new ClipStore(tmp.path());
    store->setFoldDelay(3600 * 1000);
    if (!seed(*store, QList<Clip>{makeClip(QStringLiteral("base"))}))
        qFatal("could not seed");
    for (const QString &text : texts) {
        if (!stored(*store, store->insert(makeClip(text))))
            qFatal("not journalled");
    }
    // Leaked on purpose, like a killed process: its lock is released by hand.
    QFile::remove(tmp.file(ClipStore::kLockFileName));
}

} // namespace

class TestChangeJournal : public QObject {
    Q_OBJECT

private slots:
    // A change is saved in the journal (0600) and library.json stays as it was; a store opened
    // afterwards holds it; quitting folds it into library.json and empties the journal.
    void changesAreJournalledAndFoldedAtQuit()
    {
        TempLibrary tmp;
        QByteArray before;
        {
            ClipStore store(tmp.path());
            QVERIFY(seed(store, QList<Clip>{makeClip(QStringLiteral("base"))}));
            before = tmp.read(QStringLiteral("library.json"));
            const auto result = store.insert(makeClip(QStringLiteral("copied")));
            QVERIFY(stored(store, result));
            QCOMPARE(tmp.read(QStringLiteral("library.json")), before);
            QCOMPARE(modeOf(store.journalPath()), 0600);
            QCOMPARE(textsOf(changejournal::readFolder(tmp.path())), (QStringList{QStringLiteral("copied"), QStringLiteral("base")}));
        }
        // Quit: library.json alone holds the library; the journal holds only its header.
        const LibrarySnapshot onDisk = coding::decodeLibrary(tmp.read(QStringLiteral("library.json")));
        QCOMPARE(textsOf(onDisk), (QStringList{QStringLiteral("copied"), QStringLiteral("base")}));
        QCOMPARE(tmp.read(QStringLiteral("library.journal")).count('\n'), 1);
        QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), before);
        ClipStore reopened(tmp.path());
        QCOMPARE(textsOf(reopened.snapshot()), textsOf(onDisk));
    }

    // A flush made while a change is on its way into the journal still folds it into
    // library.json: the write in flight holds a change the last settled write did not know of.
    void flushFoldsAChangeStillBeingAppended()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        store.setFoldDelay(3600 * 1000);
        QVERIFY(seed(store, QList<Clip>{makeClip(QStringLiteral("base"))}));
        QVERIFY(store.flush());
        store.insert(makeClip(QStringLiteral("copied")));
        // The writer starts from the event loop: start it, and flush before it has settled.
        QCoreApplication::sendPostedEvents(&store, QEvent::MetaCall);
        QVERIFY(store.flush());
        QCOMPARE(textsOf(coding::decodeLibrary(tmp.read(QStringLiteral("library.json")))),
                 (QStringList{QStringLiteral("copied"), QStringLiteral("base")}));
        QCOMPARE(tmp.read(QStringLiteral("library.journal")).count('\n'), 1);
    }

    // After the quiet period the journal is folded in without quitting.
    void quietPeriodFoldsTheJournal()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, QList<Clip>{makeClip(QStringLiteral("base"))}));
        store.setFoldDelay(50);
        QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("copied")))));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(coding::decodeLibrary(tmp.read(QStringLiteral("library.json")))),
                                  (QStringList{QStringLiteral("copied"), QStringLiteral("base")}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tmp.read(QStringLiteral("library.journal")).count('\n'), 1, 10000);
    }

    // Copies a few seconds apart leave library.json alone (the idle before a fold is long); a
    // journal that reaches its bound is folded in at once.
    void copiesLeaveTheLibraryAloneUntilTheBound()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, QList<Clip>{makeClip(QStringLiteral("base"))}));
        const QByteArray before = tmp.read(QStringLiteral("library.json"));
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("copy %1").arg(i)))));
            QTest::qWait(i == 3 ? 2500 : 1000);
        }
        QCOMPARE(tmp.read(QStringLiteral("library.json")), before);
        QCOMPARE(tmp.read(QStringLiteral("library.journal")).count('\n'), 4);

        store.setFoldBound(QFileInfo(store.journalPath()).size() + 1);
        QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("copy 4")))));
        const QStringList all{QStringLiteral("copy 4"), QStringLiteral("copy 3"), QStringLiteral("copy 2"),
                              QStringLiteral("copy 1"), QStringLiteral("base")};
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(coding::decodeLibrary(tmp.read(QStringLiteral("library.json")))), all, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tmp.read(QStringLiteral("library.journal")).count('\n'), 1, 10000);
    }

    // Opening replays the journal in memory and writes nothing, pruning included; the first
    // rewrite folds the replayed changes in.
    void openingReplaysAndWritesNothing()
    {
        TempLibrary tmp;
        journalled(tmp, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        const QStringList files = folderState(tmp.path());
        {
            ClipStore store(tmp.path());
            QVERIFY(!store.needsRecovery());
            QCOMPARE(textsOf(store.snapshot()),
                     (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("base")}));
            QCOMPARE(withoutLockAndLeftovers(folderState(tmp.path())), withoutLockAndLeftovers(files));
            QVERIFY(store.flush());
        }
        QCOMPARE(textsOf(coding::decodeLibrary(tmp.read(QStringLiteral("library.json")))),
                 (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("base")}));
    }

    // A torn last append (cut short, or garbage after the last whole line) is dropped; the
    // changes before it are there, and the next append cuts the tail off.
    void tornLastRecordIsDropped_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("cut in the middle of the last record") << 40 << QByteArray();
        QTest::newRow("cut before its newline") << 1 << QByteArray();
        QTest::newRow("zeros after the last record") << 0 << QByteArray(300, '\0');
        QTest::newRow("a last line that fails its hash") << 0 << QByteArray("0123456789abcdef {\"change\":{}}\n");
    }
    void tornLastRecordIsDropped()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, tail);
        TempLibrary tmp;
        journalled(tmp, {QStringLiteral("one"), QStringLiteral("two")});
        QByteArray journal = tmp.read(QStringLiteral("library.journal"));
        journal.chop(cut);
        journal += tail;
        tmp.write(QStringLiteral("library.journal"), journal);
        const QStringList expected = cut > 0 ? QStringList{QStringLiteral("one"), QStringLiteral("base")}
                                             : QStringList{QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("base")};
        ClipStore store(tmp.path());
        store.setFoldDelay(3600 * 1000);
        QVERIFY(!store.needsRecovery());
        QCOMPARE(textsOf(store.snapshot()), expected);
        QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("after")))));
        QCOMPARE(textsOf(changejournal::readFolder(tmp.path())), QStringList{QStringLiteral("after")} + expected);
    }

    // A journal that cannot be read is kept as it is and the library opens for recovery; the
    // recovery sets it aside together with library.json, and the recovered library replays
    // nothing of it.
    void unreadableJournalOpensForRecovery_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a damaged record followed by others") << QStringLiteral("middle");
        QTest::newRow("not a journal") << QStringLiteral("header");
        QTest::newRow("changes for another library.json") << QStringLiteral("other library");
        QTest::newRow("a change that does not fit the library") << QStringLiteral("misfit");
        QTest::newRow("a change that is not JSON") << QStringLiteral("not json");
        QTest::newRow("a capture that is not JSON") << QStringLiteral("capture not json");
    }
    void unreadableJournalOpensForRecovery()
    {
        QFETCH(QString, damage);
        TempLibrary tmp;
        journalled(tmp, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        QByteArray journal = tmp.read(QStringLiteral("library.journal"));
        QList<QByteArray> lines = journal.split('\n');
        if (damage == u"middle") {
            lines[2][30] = lines[2][30] == 'x' ? 'y' : 'x';
        } else if (damage == u"header") {
            lines[0] = "not a journal";
        } else if (damage == u"other library") {
            tmp.write(QStringLiteral("library.json"), encoded(snapshotWith({makeClip(QStringLiteral("another"))})));
        } else if (damage == u"not json") {
            // Intact as a line (its hash holds), but no JSON.
            lines[2] = lineOf("{\"change\":{\"clips\":[");
        } else if (damage == u"capture not json") {
            lines[2] = lineOf("{\"capture\":{\"clip\":");
        } else {
            // A clip placed where the library has no room for it.
            lines[1] = lineOf("{\"change\":{\"clips\":[{\"at\":7,\"clip\":" + coding::encodeClip(makeClip(QStringLiteral("x")))
                              + "}]}}");
        }
        journal = lines.join('\n');
        tmp.write(QStringLiteral("library.journal"), journal);
        const QByteArray library = tmp.read(QStringLiteral("library.json"));

        {
            ClipStore store(tmp.path());
            QVERIFY(store.needsRecovery());
            QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
            QVERIFY(store.error().contains(QStringLiteral("library.journal")));
            QCOMPARE(tmp.read(QStringLiteral("library.journal")), journal);
            QCOMPARE(tmp.read(QStringLiteral("library.json")), library);

            tmp.write(QStringLiteral("chosen.json"), encoded(snapshotWith({makeClip(QStringLiteral("chosen"))})));
            finish(store.recover(tmp.file(QStringLiteral("chosen.json"))));
            QVERIFY(!store.needsRecovery());
            QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("after recovery")))));
        }
        const QStringList asideJournals = QDir(tmp.path()).entryList({QStringLiteral("library-recovery-*.journal")});
        QCOMPARE(asideJournals.size(), 1);
        QCOMPARE(tmp.read(asideJournals.constFirst()), journal);
        QString asideLibrary = asideJournals.constFirst();
        asideLibrary.replace(QStringLiteral(".journal"), QStringLiteral(".json"));
        QCOMPARE(tmp.read(asideLibrary), library);
        ClipStore reopened(tmp.path());
        QVERIFY(!reopened.needsRecovery());
        QCOMPARE(textsOf(reopened.snapshot()), (QStringList{QStringLiteral("after recovery"), QStringLiteral("chosen")}));
    }

    // While rewrites fail the journal keeps every change; past its bound changes are refused
    // with the save error, and accepted again once a rewrite succeeds.
    void fullJournalRefusesChanges()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        store.setFoldDelay(3600 * 1000);
        QVERIFY(seed(store, QList<Clip>{makeClip(QStringLiteral("base"))}));
        const QByteArray good = tmp.read(QStringLiteral("library.json"));
        // A library.json that cannot be read is never replaced: every rewrite fails.
        tmp.write(QStringLiteral("library.json"), "damaged by someone else");
        QVERIFY(!store.wait(store.save()));
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        const QString big(3 << 20, QLatin1Char('x'));
        int kept = 0;
        while (!store.refusesChanges() && kept < 40) {
            QVERIFY(stored(store, store.insert(makeClip(big + QString::number(kept)))));
            ++kept;
        }
        QVERIFY(store.refusesChanges());
        QVERIFY(QFileInfo(store.journalPath()).size() >= changejournal::kMaxBytes);
        const qsizetype count = store.clips().size();
        QVERIFY(!store.insert(makeClip(QStringLiteral("refused"))).id);
        QCOMPARE(store.toggleFavorite(store.clips().constFirst().id).status, EditStatus::refused);
        QCOMPARE(store.clips().size(), count);
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));

        tmp.write(QStringLiteral("library.json"), good);
        QVERIFY(store.flush());
        QVERIFY(!store.refusesChanges());
        QVERIFY(stored(store, store.insert(makeClip(QStringLiteral("accepted again")))));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), kept + 2);
    }

    // kill -9 at every step of every journal append and rewrite of the crash script: what
    // opens afterwards is exactly the library after some change at or past the last
    // acknowledged one, opening writes nothing, and a quit afterwards folds it unchanged. The
    // journal is folded where the script asks for it and at quit, and in the other rows also
    // whenever it reaches its bound, or after every change once the library is idle; there the
    // process is killed at every step of the first folds (the appends are those of the first
    // row).
    void killedAtEveryStep_data()
    {
        QTest::addColumn<QString>("folds");
        // Rewrites the child makes at least: the script's two and the one at quit.
        QTest::addColumn<int>("rewrites");
        // Only the steps of folds, each at most this often (0: every step, every time).
        QTest::addColumn<int>("foldStepHits");
        QTest::newRow("where asked and at quit") << QStringLiteral("asked") << 3 << 0;
        QTest::newRow("at the journal's bound") << QStringLiteral("bound") << 6 << 3;
        QTest::newRow("after a long idle") << QStringLiteral("idle") << 12 << 3;
    }
    void killedAtEveryStep()
    {
        QFETCH(QString, folds);
        QFETCH(int, rewrites);
        QFETCH(int, foldStepHits);
        // The library after each change of the script, made here the same way.
        QList<QByteArray> expected;
        {
            TempLibrary tmp;
            Clock::Override clock(crashscript::kNow);
            ClipStore store(tmp.path());
            store.setFoldDelay(3600 * 1000);
            expected.append(encoded(store.snapshot()));
            for (const auto &step : crashscript::steps()) {
                QVERIFY(store.wait(step(store)));
                expected.append(encoded(store.snapshot()));
            }
        }

        // Every step the child's writes reach, in order.
        QStringList reached;
        {
            TempLibrary tmp;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ONDREL_CRASH_LIST"), tmp.file(QStringLiteral("steps.txt")));
            child.setProcessEnvironment(env);
            child.start(QStringLiteral(ONDREL_STORE_CRASH_CHILD), {tmp.file(QStringLiteral("library")), folds});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
            reached = QString::fromUtf8(tmp.read(QStringLiteral("steps.txt"))).split(u'\n', Qt::SkipEmptyParts);
        }
        QVERIFY2(reached.count(QStringLiteral("rewrite.begin")) >= rewrites,
                 qPrintable(QString::number(reached.count(QStringLiteral("rewrite.begin")))));
        for (const char *step : {"journal.append.begin", "journal.append.partial", "journal.append.written",
                                 "journal.append.synced", "journal.append.create", "journal.fold.written",
                                 "rewrite.begin", "rewrite.written", "rewrite.marked", "rewrite.replaced",
                                 "journal.reset.begin", "journal.reset.done"})
            QVERIFY2(reached.contains(QLatin1String(step)), step);

        QHash<QString, int> hits;
        for (const QString &step : std::as_const(reached)) {
            const int hit = ++hits[step];
            const bool ofFold = step.startsWith(QLatin1String("rewrite.")) || step.startsWith(QLatin1String("journal.fold"))
                                || step.startsWith(QLatin1String("journal.reset"));
            if (foldStepHits > 0 && (!ofFold || hit > foldStepHits))
                continue;
            TempLibrary tmp;
            const QString folder = tmp.file(QStringLiteral("library"));
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ONDREL_CRASH_STEP"), step);
            env.insert(QStringLiteral("ONDREL_CRASH_HIT"), QString::number(hit));
            child.setProcessEnvironment(env);
            child.start(QStringLiteral(ONDREL_STORE_CRASH_CHILD), {folder, folds});
            QVERIFY(child.waitForFinished(60000));
            const QString where = QStringLiteral("%1 #%2").arg(step).arg(hit);
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(where));
            int acknowledged = 0;
            for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("ack "))
                    acknowledged = line.mid(4).toInt();
            }
            // The lock of the killed process is stale: its process is gone.
            const QStringList before = folderState(folder);
            QByteArray opened;
            {
                ClipStore store(folder);
                QVERIFY2(!store.needsRecovery(), qPrintable(where + u' ' + store.error()));
                opened = encoded(store.snapshot());
                QVERIFY2(withoutLockAndLeftovers(folderState(folder)) == withoutLockAndLeftovers(before),
                         qPrintable(where + QStringLiteral(": opening wrote")));
            }
            const qsizetype match = expected.indexOf(opened, acknowledged);
            QVERIFY2(match >= acknowledged,
                     qPrintable(where + QStringLiteral(": opened a library that is no state at or after change %1")
                                            .arg(acknowledged)));
            // Quitting folded it in unchanged (a library that never held a change has no file).
            if (match > 0) {
                QCOMPARE(encoded(coding::decodeLibrary(fs::readAll(folder + QStringLiteral("/library.json"),
                                                                    fs::kMaxLibraryFileBytes))),
                         opened);
            }
            QCOMPARE(encoded(changejournal::readFolder(folder)), opened);
        }
    }
};

ONDREL_TEST(TestChangeJournal)
#include "TestChangeJournal.moc"
