/*
 * Decides how a file is handed to the desktop. openOriginal() first requires a regular file, then
 * lets runsAsProgram() choose between showInFolder() and the default application. Nothing is
 * remembered between calls, so each one examines the file again.
 */
#include "DesktopFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

namespace ondrel::desktopfiles {

bool isRegularFile(const QString &path)
{
    struct stat st {};
    // The order matters: `st` has meaning only after lstat succeeded. An empty path or a missing
    // file gives false.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool runsAsProgram(const QString &path)
{
    struct stat st {};
    // A file that cannot be examined counts as a program, so doubt leads to the folder and not to
    // opening.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    // One execute bit for anyone is enough: mode 0644 goes on to the next checks, 0744 ends here.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    // Only the part after the last dot counts, in lower case: "Setup.SH" gives "sh", "a.tar.gz"
    // gives "gz".
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList suffixes = {QStringLiteral("desktop"), QStringLiteral("sh"),  QStringLiteral("bash"),
                                         QStringLiteral("appimage"), QStringLiteral("run"), QStringLiteral("py"),
                                         QStringLiteral("pl"),      QStringLiteral("exe"), QStringLiteral("bin"),
                                         QStringLiteral("jar"),     QStringLiteral("deb"), QStringLiteral("rpm")};
    if (suffixes.contains(suffix))
        return true;
    static const char *const programs[] = {
        "application/x-executable",     "application/x-sharedlib",       "application/x-pie-executable",
        "application/x-desktop",        "application/x-shellscript",     "application/x-appimage",
        "application/vnd.appimage",     "application/x-ms-dos-executable", "application/x-msdownload",
        "application/java-archive",     "application/x-java-archive",    "application/x-perl",
        "application/x-ruby",           "text/x-python",                 "text/x-python3",
        "text/x-script"};
    const QMimeDatabase db;
    // Name and content are asked separately because they can disagree: a shell script saved as
    // notes.txt is plain text by name and is recognised by its content.
    for (const QMimeType &type : {db.mimeTypeForFile(path, QMimeDatabase::MatchExtension),
                                  db.mimeTypeForFile(path, QMimeDatabase::MatchContent)}) {
        for (const char *program : programs) {
            // inherits() also matches types derived from a listed one.
            if (type.inherits(QLatin1String(program)))
                return true;
        }
        if (type.name().startsWith(u"text/x-script") || type.name().contains(u"executable"))
            return true;
    }
    return false;
}

void showInFolder(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems expects URIs, so a space in the path is sent as %20. The second argument, the
    // startup identifier, is left empty.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection::sessionBus().asyncCall(call, 5000);
}

bool openOriginal(const QString &path)
{
    if (!isRegularFile(path))
        return false;
    if (runsAsProgram(path)) {
        showInFolder(path);
        // The reply is not awaited, so true means that the request was made, not that a folder
        // appeared.
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ondrel::desktopfiles
