/*
 * Checks the names the application gives itself and the move of its settings file from an older
 * folder to the current one. The names are checked by applying them and reading where QSettings
 * would store its file. The move runs against a temporary configuration folder set through
 * XDG_CONFIG_HOME, with files whose contents and modification times tell which one ended up at the
 * new place. Both tests change state of the whole process, the application names or the
 * environment, and put the former values back for the tests that follow.
 */
#include "TestRegistry.h"

#include "AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace ondrel;

namespace {

// Creates the parent folders as needed and gives the file a chosen modification time, in seconds
// since 1970, so that two files can be made older or newer without waiting.
void writeFile(const QString &path, const QByteArray &bytes, qint64 modifiedAt)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The time is set after close(), since a write still in the buffer would reach the file later
    // and give it the current time.
    const struct utimbuf times {modifiedAt, modifiedAt};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A file that is missing reads as empty, which lets the data rows expect an empty result where
// nothing should be at the new place.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat looks at a link itself and not at its target. The mask keeps the permission bits and drops
// the file type; a path that can't be read gives 0, which matches none of the expected modes.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// The application's name, organization and domain, and the one move of the settings file that
// earlier versions wrote under "Unknown Organization".
class TestAppIdentity : public QObject {
    Q_OBJECT

private slots:
    void settingsLiveUnderTheOrganization()
    {
        // The test runner has its own names, so they are saved here and restored at the end.
        const QString application = QCoreApplication::applicationName();
        const QString organization = QCoreApplication::organizationName();
        const QString domain = QCoreApplication::organizationDomain();
        identity::apply();
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Ondrel"));
        QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("ondrel.local"));
        QVERIFY2(QSettings().fileName().endsWith(QStringLiteral("/Ondrel/Ondrel.conf")), qPrintable(QSettings().fileName()));
        QCoreApplication::setApplicationName(application);
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setOrganizationDomain(domain);
    }

    // The move, from the configuration folder of the environment (XDG_CONFIG_HOME).
    void earlierSettingsMoveOnce_data()
    {
        QTest::addColumn<QString>("earlier");  // "file", "link" or "" (none)
        QTest::addColumn<int>("current");      // age of a file at the new place against the earlier one: -1 none, 0 older, 1 newer
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("result"); // what the new place holds afterwards
        QTest::newRow("only the earlier file") << QStringLiteral("file") << -1 << int(identity::SettingsMove::moved)
                                               << QByteArray("earlier");
        QTest::newRow("a newer file at the new place stays") << QStringLiteral("file") << 1 << int(identity::SettingsMove::kept)
                                                             << QByteArray("current");
        QTest::newRow("an older file at the new place gives way")
            << QStringLiteral("file") << 0 << int(identity::SettingsMove::moved) << QByteArray("earlier");
        QTest::newRow("nothing to move") << QString() << -1 << int(identity::SettingsMove::nothing) << QByteArray();
        QTest::newRow("a link is not followed") << QStringLiteral("link") << -1 << int(identity::SettingsMove::failed)
                                                << QByteArray();
    }
    void earlierSettingsMoveOnce()
    {
        QFETCH(QString, earlier);
        QFETCH(int, current);
        QFETCH(int, outcome);
        QFETCH(QByteArray, result);
        QTemporaryDir home;
        // The folder isn't created here: a row without any file starts with no configuration
        // folder at all.
        const QString config = home.filePath(QStringLiteral("config"));
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; the restore below relies on that difference.
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString from = config + QStringLiteral("/Unknown Organization/Ondrel.conf");
        const QString to = config + QStringLiteral("/Ondrel/Ondrel.conf");
        const qint64 then = 1'700'000'000;
        if (earlier == u"file") {
            writeFile(from, "earlier", then);
            // Mode 0644, wider than the 0600 expected after the move, so the later check shows
            // that the move narrows the permissions and doesn't just carry them over.
            QVERIFY(QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (earlier == u"link") {
            writeFile(home.filePath(QStringLiteral("elsewhere.conf")), "elsewhere", then);
            QVERIFY(QDir().mkpath(QFileInfo(from).path()));
            QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere.conf")), from));
        }
        // With 1 the file at the new place dates from 1'700'000'060, a minute after the earlier
        // one; with 0 it dates from 1'699'999'940, a minute before it.
        if (current >= 0)
            writeFile(to, "current", current ? then + 60 : then - 60);

        // The environment is restored before the result is compared, because a failing QCOMPARE
        // returns from the test at once. For the same reason the second call further down names
        // the folder itself.
        const auto moved = identity::moveEarlierSettings();
        if (before.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", before);
        QCOMPARE(int(moved), outcome);
        QCOMPARE(contents(to), result);
        if (moved == identity::SettingsMove::moved) {
            // The old file's folder has to go too, not just the file.
            QVERIFY(!QFileInfo::exists(from));
            QVERIFY(!QFileInfo::exists(QFileInfo(from).path()));
            QCOMPARE(modeOf(to), mode_t(0600));
            QCOMPARE(modeOf(QFileInfo(to).path()), mode_t(0700));
        } else if (!earlier.isEmpty()) {
            // exists() follows links, so the link is asked about first: it counts as left in place
            // whatever its target is.
            QVERIFY(QFileInfo(from).isSymLink() || QFileInfo::exists(from));
        } else {
            // With nothing to move, not even the new folder may be created.
            QVERIFY(!QFileInfo::exists(QFileInfo(to).path()));
        }
        if (earlier == u"link")
            QCOMPARE(contents(home.filePath(QStringLiteral("elsewhere.conf"))), QByteArray("elsewhere"));
        // A second start finds nothing more to do.
        if (moved == identity::SettingsMove::moved)
            QCOMPARE(identity::moveEarlierSettings(config), identity::SettingsMove::nothing);
    }
};

ONDREL_TEST(TestAppIdentity)
#include "TestAppIdentity.moc"
