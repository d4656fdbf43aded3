/*
 * Prepares the folder and file with private permissions before letting QSettings write, then sets
 * the file's mode again afterwards.
 */
#include "PrivateSettings.h"

#include "FileSystem.h"

#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

namespace ondrel::privatesettings {

bool sync(QSettings &settings)
{
    const QString path = settings.fileName();
    try {
        fs::makePrivateFolders(QFileInfo(path).path());
        if (!fs::exists(path)) {
            // If the file has appeared since the check, O_EXCL makes this return -1, which is
            // passed over because there is then a file already.
            const int fd = fs::openPrivateFile(QFile::encodeName(path), O_EXCL);
            if (fd >= 0)
                ::close(fd);
        }
    } catch (const std::exception &) {
        // QSettings reports what it cannot write.
    }
    settings.sync();
    try {
        fs::setMode(path, 0600);
    } catch (const std::exception &) {
    }
    return settings.status() == QSettings::NoError;
}

} // namespace ondrel::privatesettings
