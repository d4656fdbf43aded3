/*
 * Checks how a program path is turned into an autostart entry on disk and read back. Paths go
 * through execValue and programOf directly and then through a LoginItem that writes into a fresh
 * temporary folder, so the text form and the stored form are compared with the same input. The
 * remaining cases switch an item on and off and look at the file system after each step: modes,
 * links, leftovers and a blocked folder. In all of them setEnabled reports success as nullopt and
 * failure as a message, while isEnabled is expected to follow what is on disk.
 */
#include "DesktopEntryFile.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "settings/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

mode_t permissions(const QString &path)
{
    // A failed stat gives 0, which matches neither 0600 nor 0700, so a missing path fails the
    // comparison instead of passing by accident.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type bits, which would otherwise make the value differ from a plain
    // 0700 or 0600.
    return st.st_mode & 0777;
}

} // namespace

class TestLoginItem : public QObject {
    Q_OBJECT
private slots:
    // Every path is written so that the desktop's parser gets it back unchanged; the characters
    // the format reserves are quoted and escaped, per its rules.
    void execValueRoundTrips_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/ondrel") << QStringLiteral("/usr/bin/ondrel");
        QTest::newRow("space") << QStringLiteral("/opt/My Apps/ondrel") << QStringLiteral("\"/opt/My Apps/ondrel\"");
        QTest::newRow("percent, unquoted") << QStringLiteral("/opt/100%/ondrel") << QStringLiteral("/opt/100%%/ondrel");
        // Two layers of escaping add up: quoting turns the quote into backslash-quote, then the
        // entry's string rules double that backslash, so two backslashes stand before the quote.
        QTest::newRow("double quote") << QStringLiteral("/opt/a\"b/ondrel") << QStringLiteral("\"/opt/a\\\\\"b/ondrel\"");
        QTest::newRow("dollar") << QStringLiteral("/opt/$HOME/ondrel") << QStringLiteral("\"/opt/\\\\$HOME/ondrel\"");
        QTest::newRow("backtick") << QStringLiteral("/opt/`id`/ondrel") << QStringLiteral("\"/opt/\\\\`id\\\\`/ondrel\"");
        // One backslash becomes two by quoting and four by the string rules; the eight in the
        // literal are those four escaped for C++.
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/ondrel") << QStringLiteral("\"/opt/a\\\\\\\\b/ondrel\"");
        // Doubling the percent sign needs no quotes by itself, as the unquoted row shows; here the
        // space brings them in.
        QTest::newRow("percent and space") << QStringLiteral("/opt/50% off/ondrel") << QStringLiteral("\"/opt/50%% off/ondrel\"");
        QTest::newRow("non-ASCII") << QStringLiteral("/home/zoë/Приложения/ondrel") << QStringLiteral("/home/zoë/Приложения/ondrel");
    }
    void execValueRoundTrips()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const std::optional<QString> value = LoginItem::execValue(program);
        QVERIFY(value);
        QCOMPARE(*value, exec);
        QCOMPARE(LoginItem::programOf(*value), std::optional<QString>(program));

        // And through a written entry.
        TempLibrary dir;
        // The autostart folder isn't made beforehand, so setEnabled has to create it before it can
        // write the entry.
        const LoginItem item(dir.file(QStringLiteral("autostart")), program);
        QCOMPARE(item.setEnabled(true), std::nullopt);
        QCOMPARE(LoginItem::programOf(test::desktopEntryValue(item.entryPath(), "Exec")), std::optional<QString>(program));
    }

    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("newline") << QStringLiteral("/opt/a\nb/ondrel");
        QTest::newRow("tab") << QStringLiteral("/opt/a\tb/ondrel");
        // The literal is split because a hex escape takes in all hex digits that follow; joined,
        // the b would become part of the character code.
        QTest::newRow("escape") << QStringLiteral("/opt/a\x1b" "b/ondrel");
    }
    void controlCharactersAreRefused()
    {
        QFETCH(QString, program);
        QCOMPARE(LoginItem::execValue(program), std::nullopt);
        TempLibrary dir;
        const LoginItem item(dir.file(QStringLiteral("autostart")), program);
        // A refused path has to surface as a message and leave no entry behind, not even a partial
        // one.
        QVERIFY(item.setEnabled(true).has_value());
        QVERIFY(!QFileInfo::exists(item.entryPath()));
        QVERIFY(!item.isEnabled());
    }

    // On writes a private entry in a private folder; off removes it; Hidden=true counts as off.
    void onAndOff()
    {
        TempLibrary dir;
        const QString folder = dir.file(QStringLiteral("config/autostart"));
        const LoginItem item(folder, QStringLiteral("/usr/bin/ondrel"));
        QVERIFY(!item.isEnabled());
        QCOMPARE(item.setEnabled(true), std::nullopt);
        QVERIFY(item.isEnabled());
        QCOMPARE(permissions(folder), mode_t(0700));
        QCOMPARE(permissions(item.entryPath()), mode_t(0600));
        QCOMPARE(test::desktopEntryValue(item.entryPath(), "Exec"), QStringLiteral("/usr/bin/ondrel"));
        // Written again: still one private file.
        QCOMPARE(item.setEnabled(true), std::nullopt);
        QCOMPARE(permissions(item.entryPath()), mode_t(0600));
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would raise the count above 1.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

        QCOMPARE(item.setEnabled(false), std::nullopt);
        QVERIFY(!QFileInfo::exists(item.entryPath()));
        QVERIFY(!item.isEnabled());
        // Switching off what is already off counts as success, so callers need not ask isEnabled
        // first.
        QCOMPARE(item.setEnabled(false), std::nullopt);

        dir.write(QStringLiteral("config/autostart/ondrel.desktop"), "[Desktop Entry]\nExec=/usr/bin/ondrel\nHidden=true\n");
        QVERIFY(!item.isEnabled());
        // Hidden counts only in the main group: here it belongs to an action's group, so the entry
        // stays on.
        dir.write(QStringLiteral("config/autostart/ondrel.desktop"),
                  "[Desktop Entry]\nExec=/usr/bin/ondrel\n[Desktop Action x]\nHidden=true\n");
        QVERIFY(item.isEnabled());
    }

    // A link at the entry's place is neither counted as the entry nor written through: the file
    // it points to stays as it was and the link is replaced by the entry.
    void linkAtTheEntryIsNotFollowed()
    {
        TempLibrary dir;
        const QString folder = dir.file(QStringLiteral("autostart"));
        // The folder must exist first, since creating a link doesn't create its parent folders.
        QDir().mkpath(folder);
        dir.write(QStringLiteral("elsewhere.desktop"), "[Desktop Entry]\nExec=/usr/bin/other\n");
        const LoginItem item(folder, QStringLiteral("/usr/bin/ondrel"));
        QVERIFY(QFile::link(dir.file(QStringLiteral("elsewhere.desktop")), item.entryPath()));
        QVERIFY(!item.isEnabled());

        QCOMPARE(item.setEnabled(true), std::nullopt);
        QCOMPARE(dir.read(QStringLiteral("elsewhere.desktop")), QByteArray("[Desktop Entry]\nExec=/usr/bin/other\n"));
        QVERIFY(!QFileInfo(item.entryPath()).isSymLink());
        QVERIFY(item.isEnabled());

        // The entry written above has to go before the link can be made again, because QFile::link
        // doesn't replace an existing name.
        QVERIFY(QFile::remove(item.entryPath()));
        QVERIFY(QFile::link(dir.file(QStringLiteral("elsewhere.desktop")), item.entryPath()));
        QCOMPARE(item.setEnabled(false), std::nullopt);
        // Asking isSymLink looks at the link itself, whereas exists would follow it to the target.
        QVERIFY(!QFileInfo(item.entryPath()).isSymLink());
        QVERIFY(QFileInfo::exists(dir.file(QStringLiteral("elsewhere.desktop"))));
    }

    void folderThatIsAFileFails()
    {
        TempLibrary dir;
        dir.write(QStringLiteral("autostart"), "not a folder");
        const LoginItem item(dir.file(QStringLiteral("autostart")), QStringLiteral("/usr/bin/ondrel"));
        const std::optional<QString> failure = item.setEnabled(true);
        QVERIFY(failure);
        QVERIFY2(failure->contains(QStringLiteral("isn’t a folder")), qPrintable(*failure));
        QVERIFY(!item.isEnabled());
        // The failed attempt must not remove or overwrite the file that stands in the folder's
        // place.
        QCOMPARE(dir.read(QStringLiteral("autostart")), QByteArray("not a folder"));
    }
};

ONDREL_TEST(TestLoginItem)
#include "TestLoginItem.moc"
