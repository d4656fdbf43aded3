/*
 * Runs the built program through whole updates, with real processes, signals and the swap script.
 * An Install holds a 1.0 bundle and an environment of its own; prepare() builds, signs, packs and
 * stages a newer release for it. A test starts the program, waits for its library lock, starts the
 * script with that process id, and only then sends SIGTERM, so the script is already there when
 * the program ends. What follows is read from outside: the exit code, the processes found under
 * /proc, the bundle's version and the entries beside it.
 */
#include "TestRegistry.h"

#include "UpdateFixtures.h"
#include "update/UpdateInstaller.h"
#include "update/UpdatePreparation.h"
#include "update/UpdateProcessRunner.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::update;

namespace {

// The real program as a directory install "apps/Ondrel" of 1.0, with its own home, and a
// signed 1.1 release of the same program (the two differ by bundle.json).
struct Install {
    // Each path below is built from the ones above it, so the members must keep this order. The
    // folder itself is removed last, after the destructor's body has killed what still runs from
    // it.
    QTemporaryDir dir;
    QString apps = dir.filePath(QStringLiteral("apps"));
    QString current = apps + QStringLiteral("/Ondrel");
    QString data = dir.filePath(QStringLiteral("data"));
    QString library = data + QStringLiteral("/Ondrel/library.json");
    release::ReleaseKey key = release::ReleaseKey::generate();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Install()
    {
        for (const char *folder : {"home", "data", "config", "cache", "runtime"})
            QDir().mkpath(dir.filePath(QLatin1String(folder)));
        // The system environment is kept and only these entries are replaced, so the program never
        // touches the real home. The script gets the same environment and hands it on to the
        // version it starts.
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        // The XDG rules want this folder open to its owner only, hence the mode 0700 set below.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        // The xcb platform needs an X server; its DISPLAY comes from the system environment copied
        // above.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("runtime"))).constData(), 0700);
        bundle(current, QStringLiteral("1.0"));
    }

    // Writes the same binary under whatever version bundle.json names. QFile::copy neither creates
    // folders nor overwrites a file, so bin is made first and root must not hold a program yet.
    void bundle(const QString &root, const QString &version)
    {
        writeFile(root + QStringLiteral("/bundle.json"), bundleJson(version));
        QDir().mkpath(root + QStringLiteral("/bin"));
        QVERIFY(QFile::copy(QStringLiteral(ONDREL_APP_BINARY), root + QStringLiteral("/bin/ondrel")));
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/bin/ondrel")).constData(), 0755), 0);
    }

    PreparedUpdate prepare(const QString &version)
    {
        // Each version has a folder of its own, as in release-1.1/Ondrel with
        // release-1.1/Ondrel.zip beside it, so a second call for another version does not collide
        // with the first.
        const QString release = dir.filePath(QStringLiteral("release-%1/Ondrel").arg(version));
        bundle(release, version);
        // Signed before it is packed and with the key whose public half goes into the context; any
        // other order or key would make the preparation fail.
        release::signBundle(release, QStringLiteral("ONDREL"), key);
        const QString zip = release + QStringLiteral(".zip");
        release::makeArchive(release, zip);
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        UpdatePreparationContext context;
        context.current = current;
        context.bundleID = QStringLiteral("local.ondrel.app");
        // The same path that the tests later look at to see whether the receipt is gone.
        context.installedReceipt = data + QStringLiteral("/Ondrel/UpdateReceipt.json");
        context.workRoot = dir.filePath(QStringLiteral("cache/Ondrel"));
        context.publicKey = key.publicKey();
        context.writable = [](const QString &) { return true; };
        // The address stays empty because the archive's bytes are handed over directly; the hash
        // must still match them.
        const UpdateManifest manifest{version, QUrl(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
                                      QStringLiteral("ONDREL")};
        auto future = UpdatePreparation::prepare(bytes, manifest, context, {}, CancellationToken());
        future.waitForFinished();
        return valueOf(future.result());
    }

    // The processes that run this install's program.
    QList<pid_t> running() const
    {
        QList<pid_t> found;
        const QString program = current + QStringLiteral("/bin/ondrel");
        DIR *proc = ::opendir("/proc");
        while (dirent *entry = proc ? ::readdir(proc) : nullptr) {
            // Names that are not numbers, such as "self", give 0 and are skipped.
            const pid_t pid = QByteArray(entry->d_name).toInt();
            // The link shows where the executable is now: a program whose bundle was moved away
            // shows the new path, and a deleted one gets a suffix. So only programs of the bundle
            // now at current count, and another Ondrel on the machine is left alone.
            if (pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program)
                found.append(pid);
        }
        if (proc)
            ::closedir(proc);
        return found;
    }
    // For tests that end early: a failing check returns before stopAll(), and the program the
    // script started is no child of this process, so nothing else would end it.
    ~Install()
    {
        for (pid_t pid : running())
            ::kill(pid, SIGKILL);
    }
    // SIGTERM lets the program save and leave by itself. The wait matters, since the next step may
    // start the program again on the same library.
    void stopAll() const
    {
        const QList<pid_t> pids = running();
        for (pid_t pid : pids)
            ::kill(pid, SIGTERM);
        // A program the test started must end by a signal, as after a desktop's logout.
        QTRY_VERIFY_WITH_TIMEOUT(running().isEmpty(), 15'000);
    }
    // Dot names are included, so a staged bundle or a backup left next to the install breaks the
    // comparison with the single name "Ondrel".
    QStringList beside() const
    {
        return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

// The swap with the real program: the old version quits with its final save, the script puts
// the new one in its place and starts it, and the new one confirms its health by itself; a
// new version that finds its library unreadable confirms nothing and is rolled back.
class TestUpdateSwapDesktop : public QObject {
    Q_OBJECT

private slots:
    void theRealProgramIsSwappedOrRolledBack_data()
    {
        QTest::addColumn<bool>("corruptLibrary");
        QTest::newRow("healthy") << false;
        QTest::newRow("library unreadable after the swap") << true;
    }
    void theRealProgramIsSwappedOrRolledBack()
    {
        QFETCH(bool, corruptLibrary);
        Install install;
        const PreparedUpdate prepared = install.prepare(QStringLiteral("1.1"));

        QProcess old;
        old.setProcessEnvironment(install.env);
        old.start(install.current + QStringLiteral("/bin/ondrel"), {});
        QVERIFY(old.waitForStarted());
        // The lock file shows that the program has got as far as its library; a SIGTERM sent
        // before that would not test the quit with its final save.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(install.data + QStringLiteral("/Ondrel/library.lock")), 30'000);

        SwapTiming timing;
        timing.healthTicks = 200;
        if (corruptLibrary) {
            // The library turns unreadable just as the new bundle moves in.
            const QString move = install.dir.filePath(QStringLiteral("move"));
            // Stands in for mv and counts its calls in the file "moves". On the first call cat
            // finds no file, so n becomes 1 and the old bundle just moves out. On the second n is
            // 2, and the library is overwritten before the new bundle moves in. Later calls, as in
            // the rollback, only move. Spoiling the library earlier would not do, because the old
            // version's final save could replace it. Through exec the script sees mv's own exit
            // status.
            writeFile(move,
                      QStringLiteral("#!/bin/sh\nn=$(cat '%1' 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > '%1'\n"
                                     "[ \"$n\" = 2 ] && printf 'not json' > '%2'\nexec /bin/mv \"$@\"\n")
                          .arg(install.dir.filePath(QStringLiteral("moves")), install.library)
                          .toUtf8(),
                      0755);
            timing.move = move;
        }
        QProcess script;
        script.setProcessEnvironment(install.env);
        // With sh -c the word after the script becomes $0, so "ondrel-update" fills that place and
        // the swap arguments start at $1.
        script.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), swapScript(), QStringLiteral("ondrel-update")}
                                                    + swapArguments(prepared, old.processId(), timing));
        QVERIFY(script.waitForStarted());
        // Ondrel quits (SIGTERM goes the way of Quit: the final save, then the end).
        ::kill(pid_t(old.processId()), SIGTERM);
        QVERIFY(old.waitForFinished(30'000));
        QVERIFY(script.waitForFinished(90'000));
        QCOMPARE(script.exitCode(), corruptLibrary ? 31 : 0);

        // One program runs at the install's path, of the version that won.
        QTRY_COMPARE_WITH_TIMEOUT(install.running().size(), 1, 20'000);
        QCOMPARE(readBundleInfo(install.current)->shortVersion, corruptLibrary ? QStringLiteral("1.0") : QStringLiteral("1.1"));
        QCOMPARE(install.beside(), QStringList{QStringLiteral("Ondrel")});
        QVERIFY(!QFileInfo::exists(install.data + QStringLiteral("/Ondrel/UpdateReceipt.json")));
        install.stopAll();

        if (corruptLibrary) {
            // With its library readable again, a later update goes through.
            QVERIFY(QFile::remove(install.library));
            QVERIFY(QFile::remove(install.dir.filePath(QStringLiteral("moves"))));
            const PreparedUpdate again = install.prepare(QStringLiteral("1.2"));
            QProcess second;
            second.setProcessEnvironment(install.env);
            second.start(install.current + QStringLiteral("/bin/ondrel"), {});
            QVERIFY(second.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(install.data + QStringLiteral("/Ondrel/library.lock")), 30'000);
            QProcess retry;
            retry.setProcessEnvironment(install.env);
            // The default timing brings back the ordinary move command, so this run goes straight
            // from 1.0 to 1.2 without the counter.
            retry.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), swapScript(), QStringLiteral("ondrel-update")}
                                                       + swapArguments(again, second.processId(), SwapTiming{}));
            QVERIFY(retry.waitForStarted());
            ::kill(pid_t(second.processId()), SIGTERM);
            QVERIFY(second.waitForFinished(30'000));
            QVERIFY(retry.waitForFinished(90'000));
            QCOMPARE(retry.exitCode(), 0);
            QCOMPARE(readBundleInfo(install.current)->shortVersion, QStringLiteral("1.2"));
            QCOMPARE(install.beside(), QStringList{QStringLiteral("Ondrel")});
            install.stopAll();
        }
    }

    // What a power loss leaves (the lock, a receipt whose backup is gone) goes at the next start.
    void aStaleLockAndReceiptGoAtStart()
    {
        Install install;
        const QString lock = lockPath(install.current);
        // The lock is a directory. The install already exists, so mkdir has a parent to work in.
        QVERIFY(QDir().mkdir(lock));
        // The receipt names an id for which no backup was ever made, so there is nothing to roll
        // back to.
        const UpdateReceipt receipt{QStringLiteral("0B1B5C39-3D1B-4C55-9E43-2F8D4C7A1E11"), install.current, QStringLiteral("1.0")};
        writeFile(install.data + QStringLiteral("/Ondrel/UpdateReceipt.json"), receipt.toJson(), 0600);
        QProcess app;
        app.setProcessEnvironment(install.env);
        app.start(install.current + QStringLiteral("/bin/ondrel"), {});
        QVERIFY(app.waitForStarted());
        // Polled while the program runs: it must clear both by itself, with no swap script taking
        // part.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(lock), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(install.data + QStringLiteral("/Ondrel/UpdateReceipt.json")), 10'000);
        // On Unix this sends SIGTERM, so the program ends by its normal quit.
        app.terminate();
        QVERIFY(app.waitForFinished(30'000));
    }
};

ONDREL_TEST(TestUpdateSwapDesktop)
#include "TestUpdateSwapDesktop.moc"
