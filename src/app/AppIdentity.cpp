/*
 * Gives the application its names and moves a settings file from the earlier organization's folder
 * to the present one. The newer of two files wins, and the result tells the caller whether there
 * was nothing to move, or the file was kept, moved or failed to move.
 */
#include "AppIdentity.h"

#include "Application.h"
#include "BuildInfo.h"
#include "io/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cstdio>

namespace ondrel::identity {

// Must run before a default QSettings is made, which finds its file by these names.
void apply()
{
    QCoreApplication::setApplicationName(kApplication);
    QCoreApplication::setOrganizationName(kOrganization);
    QCoreApplication::setOrganizationDomain(kDomain);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(buildinfo::version));
    QGuiApplication::setDesktopFileName(Application::kIdentifier);
}

// An empty folder means the user's standard configuration folder.
SettingsMove moveEarlierSettings(const QString &configFolder)
{
    const QString config =
        configFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : configFolder;
    const QString name = kApplication + QStringLiteral(".conf");
    const QString earlierFolder = config + u'/' + kEarlierOrganization;
    const QString folder = config + u'/' + kOrganization;
    const QString from = earlierFolder + u'/' + name;
    const QString to = folder + u'/' + name;

    struct stat earlier {};
    // lstat does not follow links, so a symbolic link at the earlier place is refused below as not
    // a regular file.
    if (::lstat(QFile::encodeName(from).constData(), &earlier) != 0)
        return SettingsMove::nothing;
    if (!S_ISREG(earlier.st_mode))
        return SettingsMove::failed;
    struct stat current {};
    const bool hasCurrent = ::lstat(QFile::encodeName(to).constData(), &current) == 0;
    // Seconds decide first, then nanoseconds. Equal times keep the file at the new place: 100 s
    // and 5 ns on both sides returns kept.
    if (hasCurrent
        && (current.st_mtim.tv_sec > earlier.st_mtim.tv_sec
            || (current.st_mtim.tv_sec == earlier.st_mtim.tv_sec && current.st_mtim.tv_nsec >= earlier.st_mtim.tv_nsec)))
        return SettingsMove::kept;
    try {
        fs::makePrivateFolders(folder);
        fs::setMode(folder, 0700);
        // Private before it arrives: the rename keeps the mode.
        fs::setMode(from, 0600);
        if (hasCurrent) {
            // An older file at the new place gives way, in one step.
            if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                return SettingsMove::failed;
        } else {
            fs::moveNoReplace(from, to);
        }
        fs::syncFolderQuietly(folder);
    } catch (const std::exception &) {
        return SettingsMove::failed;
    }
    // The earlier folder goes when nothing else is in it.
    QDir().rmdir(earlierFolder);
    return SettingsMove::moved;
}

} // namespace ondrel::identity
