#include "ScreenCaptureFiles.h"

#include "ScreenshotNames.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QBuffer>

namespace ondrel::ScreenCaptureFiles {

QString newFolder(const QString &libraryFolder)
{
    return libraryFolder + u'/' + kFolderPrefix + uuidText(newUuid());
}

bool isCaptureFolderName(const QString &name)
{
    // The prefix has 16 characters and a hyphenated UUID 36, so only names of exactly 52
    // characters pass. A longer name that merely starts the same way is left alone by removeStale.
    return name.startsWith(kFolderPrefix) && name.size() == kFolderPrefix.size() + 36 &&
           parseUuid(QStringView(name).mid(kFolderPrefix.size())).has_value();
}

QString write(const QString &folder, const QImage &image, const QString &fileName, const CancellationToken &token)
{
    // Encoded in memory before the folder is made, so a picture that can't be encoded leaves
    // nothing on disk.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            throw FileError(FileError::Code::fileWriteUnknown, QStringLiteral("The picture couldn’t be encoded."));
    }
    const QString path = folder + u'/' + fileName;
    try {
        fs::makePrivateFolders(folder);
        BackgroundFileIO::write(png, path, token);
    } catch (...) {
        // Takes the whole folder with everything in it, so callers must pass one made for this
        // capture alone, as newFolder names it.
        fs::removeTree(folder);
        throw;
    }
    ScreenshotNames::setMarker(path);
    return path;
}

void removeStale(const QString &libraryFolder) noexcept
{
    // An exception leaving a noexcept function would end the program, so a failed clean-up is
    // dropped.
    try {
        if (fs::isFolder(libraryFolder))
            fs::removeEntriesWhere(libraryFolder, isCaptureFolderName, fs::Links::refuse);
    } catch (...) {
    }
}

} // namespace ondrel::ScreenCaptureFiles
