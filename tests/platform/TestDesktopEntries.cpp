/*
 * Tests the index of .desktop entries against real files in temporary folders, from the scan
 * through lookups to the watch for changes. Each test writes its files, constructs a
 * DesktopEntries over the folders and spins the event loop until isLoaded(), since the scan
 * finishes later than the constructor. After that, find() and match() answer from the finished
 * index, and index() shows which folders were visited and whether the scan was cut short. The
 * match rows share the two folders filled once in initTestCase, while the other tests build a
 * folder of their own so that they can change it.
 */
#include "TestRegistry.h"

#include "linux/DesktopEntries.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel::platform;

namespace {

// Creates the missing parent folders first, so a test can name a file several levels down. A
// failed open is recorded as a test failure, but QVERIFY only returns from this helper and the
// calling test runs on. The content is on disk when the call returns, because the destructor of f
// closes the file.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The smallest entry the tests expect to be listed. Files that share it have the same name and
// program, so tests tell them apart by id alone.
const QByteArray kEntry = "[Desktop Entry]\nType=Application\nName=Some App\nExec=some-app\n";

// The ids of the entries the last finished scan found, sorted.
QStringList ids(const DesktopEntries &entries)
{
    QStringList out;
    // There may be no index yet, in which case the list stays empty.
    if (const auto index = entries.index()) {
        for (const DesktopEntry &e : index->entries)
            out.append(e.id);
    }
    // Sorting makes the comparison independent of the order in which the scan met the files.
    out.sort();
    return out;
}

bool link(const QString &target, const QString &path)
{
    return QFile::link(target, path);
}

} // namespace

class TestDesktopEntries : public QObject {
    Q_OBJECT
    QTemporaryDir m_home; // plays $XDG_DATA_HOME/applications
    // Plays a system folder. It is passed after m_home, and the earlier folder wins when both hold
    // the same id.
    QTemporaryDir m_system;

private slots:
    // Runs once before the tests. The match rows only read these files, so they can share them.
    void initTestCase()
    {
        const QString user = m_home.path();
        const QString sys = m_system.path();
        writeFile(sys + "/org.keepassxc.KeePassXC.desktop",
                  "[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=keepassxc %f\n"
                  "StartupWMClass=keepassxc\n");
        // The localised name and the name in the action group are there as decoys: the rows below
        // expect "Firefox ESR" and neither of the others. Type comes after Exec, so the order of
        // keys must not matter.
        writeFile(sys + "/firefox-esr.desktop",
                  "[Desktop Entry]\nName=Firefox ESR\nName[de]=Firefox ESR (de)\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
                  "Type=Application\n[Desktop Action new-window]\nName=New Window\n");
        writeFile(sys + "/org.gnome.TextEditor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor %U\n");
        // The file name alone would not give "dolphin" as the id, because the subfolder is part of
        // it: kde4-dolphin. To match by program, the command has to be read past env and QT_X=1
        // and through the quotes around a path with a space.
        writeFile(sys + "/kde4/dolphin.desktop",
                  "[Desktop Entry]\nType=Application\nName=Dolphin (kde4)\nExec=env QT_X=1 \"/opt/my apps/dolphin\" %u\n");
        writeFile(sys + "/com.example.Tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=Old Tool\nExec=tool\n");
        writeFile(sys + "/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://example.com\n");
        // The user's folder overrides and hides system entries with the same id.
        writeFile(user + "/com.example.Tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=My Tool\\sEdition\nExec=tool\n");
        // Same id as the system's text editor. Hidden=true has to remove that entry altogether,
        // not merely this copy of it.
        writeFile(user + "/org.gnome.TextEditor.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    }

    void match_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");

        // The instance equals StartupWMClass exactly, while the window class differs from it in
        // case and the id is longer than either.
        QTest::newRow("StartupWMClass") << "keepassxc" << "KeePassXC" << "" << "org.keepassxc.KeePassXC" << "KeePassXC";
        QTest::newRow("file name") << "Navigator" << "firefox-esr" << "" << "firefox-esr" << "Firefox ESR";
        // Neither window name belongs to an entry, so only the program name can lead to the
        // result.
        QTest::newRow("program of the process") << "x" << "Y" << "firefox-esr" << "firefox-esr" << "Firefox ESR";
        QTest::newRow("Exec in a subfolder, env and quotes")
            << "dolphin" << "Dolphin" << "" << "kde4-dolphin" << "Dolphin (kde4)";
        // The \s in the user's file is the escape for a space, so "My Tool\sEdition" is expected
        // as "My Tool Edition".
        QTest::newRow("user folder takes precedence") << "tool" << "Tool" << "" << "com.example.Tool" << "My Tool Edition";
        // An empty id stands for no match. The system entry with this program must not show
        // through.
        QTest::newRow("hidden in the user folder") << "gnome-text-editor" << "Gnome-text-editor" << "" << "" << "";
        QTest::newRow("unknown") << "xterm" << "XTerm" << "xterm" << "" << "";
        QTest::newRow("link entries are not applications") << "link" << "link" << "" << "" << "";
    }

    void match()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, program);
        QFETCH(QString, id);
        QFETCH(QString, name);
        // The order of the folders is the order of precedence, the user's first.
        DesktopEntries entries({m_home.path(), m_system.path()});
        QTRY_VERIFY_WITH_TIMEOUT(entries.isLoaded(), 10000);
        const auto entry = entries.match(instance, windowClass, program);
        QCOMPARE(entry.has_value(), !id.isEmpty());
        if (entry) {
            QCOMPARE(entry->id, id);
            QCOMPARE(entry->name, name);
        }
    }

    // A new .desktop file is found once the watched folder reports it, also in a subfolder
    // and in a subfolder made after the scan.
    void newEntriesAreFound_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("id");
        QTest::newRow("applications folder") << "org.example.New.desktop" << "org.example.New";
        // Folder separators become dashes in the id: vendor/org.example.New.desktop gives
        // vendor-org.example.New.
        QTest::newRow("existing subfolder") << "vendor/org.example.New.desktop" << "vendor-org.example.New";
        // Both folders are made in one go, so the inner one can exist before the outer one is
        // watched. The file is still expected to be found.
        QTest::newRow("new subfolders") << "fresh/deeper/new.desktop" << "fresh-deeper-new";
    }

    void newEntriesAreFound()
    {
        QFETCH(QString, file);
        QFETCH(QString, id);
        QTemporaryDir folder;
        writeFile(folder.path() + "/vendor/old.desktop", kEntry);
        DesktopEntries entries({folder.path()});
        QTRY_VERIFY_WITH_TIMEOUT(entries.isLoaded(), 10000);
        QCOMPARE(ids(entries), QStringList{"vendor-old"});
        // The id must be unknown at first, or the wait after the write would prove nothing.
        QCOMPARE(entries.find(id), std::nullopt);

        writeFile(folder.path() + u'/' + file, kEntry);
        QTRY_VERIFY_WITH_TIMEOUT(entries.find(id).has_value(), 10000);
        QCOMPARE(entries.find(id)->path, folder.path() + u'/' + file);
        // Waits for the watch on the file's own folder before the removal below. A file removed
        // before its folder is watched might go unnoticed, and the last wait would then run out.
        QTRY_VERIFY_WITH_TIMEOUT(entries.watchedFolders().contains(QFileInfo(folder.path() + u'/' + file).path()),
                                 10000);

        // And gone again once removed.
        QVERIFY(QFile::remove(folder.path() + u'/' + file));
        QTRY_COMPARE_WITH_TIMEOUT(entries.find(id), std::nullopt, 10000);
    }

    // Folder links are not followed (a loop back up, a link to /, a link elsewhere); file links
    // to regular files are read; a FIFO (also behind a link) or an oversized file named .desktop
    // is skipped without blocking the scan.
    void linksAndSpecialFiles()
    {
        QTemporaryDir dir;
        const QString apps = dir.path() + "/applications";
        const QString elsewhere = dir.path() + "/elsewhere";
        writeFile(apps + "/real.desktop", kEntry);
        writeFile(apps + "/sub/inner.desktop", kEntry);
        writeFile(elsewhere + "/outside.desktop", kEntry);
        const QStringList links{apps + "/sub/loop", apps + "/sub/up", apps + "/root", apps + "/linked",
                                apps + "/file-link.desktop", apps + "/folder-link.desktop",
                                apps + "/pipe-link.desktop"};
        // The links go before the folder is removed, whatever the removal makes of them.
        const auto removeLinks = qScopeGuard([links] {
            // This removes the links themselves, not their targets. The guard is declared after
            // dir and locals are destroyed in reverse order, so it runs before the temporary
            // folder is deleted, also when a failed check returns early.
            for (const QString &path : links)
                QFile::remove(path);
        });
        QVERIFY(link(apps, apps + "/sub/loop"));
        // A relative target is resolved from the link's own folder, so this one leads from
        // apps/sub back to apps.
        QVERIFY(link("..", apps + "/sub/up"));
        QVERIFY(link("/", apps + "/root"));
        QVERIFY(link(elsewhere, apps + "/linked"));
        QVERIFY(link(elsewhere + "/outside.desktop", apps + "/file-link.desktop"));
        // The name ends in .desktop but the target is a folder, so the name alone must not decide
        // that something is read.
        QVERIFY(link(elsewhere, apps + "/folder-link.desktop"));
        QCOMPARE(::mkfifo(QFile::encodeName(apps + "/fifo.desktop").constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(elsewhere + "/pipe").constData(), 0600), 0);
        QVERIFY(link(elsewhere + "/pipe", apps + "/pipe-link.desktop")); // reading it would wait for a writer
        // Starts with a valid entry and exceeds 64 KiB, so its size is the only reason to leave it
        // out.
        writeFile(apps + "/big.desktop", kEntry + "# " + QByteArray(64 * 1024, 'x') + '\n');

        DesktopEntries entries({apps});
        QTRY_VERIFY_WITH_TIMEOUT(entries.isLoaded(), 10000);
        // The linked file is listed under the name of the link, file-link, and not under that of
        // its target, outside.
        QCOMPARE(ids(entries), (QStringList{"file-link", "real", "sub-inner"}));
        QCOMPARE(entries.index()->folders, (QStringList{apps, apps + "/sub"}));
        // Skipping links and special files does not count as cutting the scan short.
        QVERIFY(!entries.index()->truncated);
        QCOMPARE(entries.find("sub-inner")->path, apps + "/sub/inner.desktop");
    }

    // A scan stops at the file and depth limits and says it was cut short.
    void limits_data()
    {
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("within the limits") << 10 << 8 << QStringList{"a", "b", "d1-c", "d1-d2-e"} << false;
        // Depth counts from the top folder as 0, so a limit of 1 still takes in d1/c but not
        // d1/d2/e.
        QTest::newRow("one level down") << 10 << 1 << QStringList{"a", "b", "d1-c"} << true;
        QTest::newRow("top folder only") << 10 << 0 << QStringList{"a", "b"} << true;
        // Four files exist and the limit is three. The one left out is the deepest, d1/d2/e, so
        // the nearer folders are expected to be read first.
        QTest::newRow("three files") << 3 << 8 << QStringList{"a", "b", "d1-c"} << true;
    }

    void limits()
    {
        QFETCH(int, maxFiles);
        QFETCH(int, maxDepth);
        QFETCH(QStringList, found);
        QFETCH(bool, truncated);
        QTemporaryDir dir;
        for (const char *file : {"a.desktop", "b.desktop", "d1/c.desktop", "d1/d2/e.desktop"})
            writeFile(dir.path() + u'/' + QLatin1String(file), kEntry);
        DesktopEntries::Options options;
        options.maxFiles = maxFiles;
        options.maxDepth = maxDepth;
        DesktopEntries entries({dir.path()}, options);
        QTRY_VERIFY_WITH_TIMEOUT(entries.isLoaded(), 10000);
        QCOMPARE(ids(entries), found);
        QCOMPARE(entries.index()->truncated, truncated);
    }

    // While a scan runs, lookups answer at once from the last finished index.
    void lookupsDuringAScan()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/org.example.First.desktop",
                  "[Desktop Entry]\nType=Application\nName=First\nExec=first\nStartupWMClass=first-app\n");
        // Shared between the test and the scan's callback. The callback blocks in acquire() while
        // the test carries on, so the two run on different threads and the flags are atomic.
        struct Hold {
            std::atomic_bool armed = false;
            std::atomic_bool held = false;
            QSemaphore release;
        };
        const auto hold = std::make_shared<Hold>();
        const auto releaseAtEnd = qScopeGuard([hold] { hold->release.release(1000); });
        DesktopEntries::Options options;
        options.scanStarting = [hold] {
            if (hold->armed) {
                hold->held = true;
                hold->release.acquire();
            }
        };
        DesktopEntries entries({dir.path()}, options);
        QTRY_VERIFY_WITH_TIMEOUT(entries.isLoaded(), 10000);

        // Armed only after the first scan, which has to finish so that there is an index to answer
        // from.
        hold->armed = true;
        writeFile(dir.path() + "/org.example.Second.desktop", kEntry);
        entries.rescan();
        // Once held is set the scan is stopped in the callback, so the checks below run while it
        // is certainly unfinished.
        QTRY_VERIFY_WITH_TIMEOUT(hold->held.load(), 10000);
        QVERIFY(entries.isScanning());
        QCOMPARE(entries.find("org.example.First")->name, QStringLiteral("First"));
        QCOMPARE(entries.match("first-app", "First-app")->id, QStringLiteral("org.example.First"));
        QCOMPARE(entries.find("org.example.Second"), std::nullopt);

        // Created while the scan is held, so it records the signal of this scan and not that of
        // the first.
        QSignalSpy changed(&entries, &DesktopEntries::indexChanged);
        // Disarmed before the release, because the new file may also set off a scan through the
        // folder watch. That one would otherwise block again, as a single permit frees a single
        // scan.
        hold->armed = false;
        hold->release.release();
        QTRY_VERIFY_WITH_TIMEOUT(entries.find("org.example.Second").has_value(), 10000);
        QVERIFY(!changed.isEmpty());
        QVERIFY(entries.find("org.example.First").has_value());
    }
};

ONDREL_TEST(TestDesktopEntries)
#include "TestDesktopEntries.moc"
