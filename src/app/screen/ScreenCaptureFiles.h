#pragma once

#include <QImage>
#include <QString>

namespace ondrel {

class CancellationToken;

// The temporary files of the screenshot tool (screen text is read in memory and writes none).
// Each screenshot gets its own private folder (0700) inside the library folder, named
// ".screen-capture-<UUID>", holding one PNG file (0600) that carries our screenshot mark. The
// folder is removed once the capture has been handled, whatever the outcome; folders an
// interrupted run left behind are removed when the clipboard service starts.
namespace ScreenCaptureFiles {

inline const QString kFolderPrefix = QStringLiteral(".screen-capture-");

// A new folder path for one capture (not created yet).
QString newFolder(const QString &libraryFolder);
// Whether a name in the library folder is one of these folders.
bool isCaptureFolderName(const QString &name);
// Creates `folder` privately and writes the image there as PNG under `fileName`, marked as
// ours; returns the file's path. Blocking: run it off the main thread. Throws FileError
// (fileWriteUnknown when the image can't be encoded) or the file system's error; the folder
// is removed again on failure.
QString write(const QString &folder, const QImage &image, const QString &fileName, const CancellationToken &token);
// Removes every capture folder in the library folder. Never fails.
void removeStale(const QString &libraryFolder) noexcept;

} // namespace ScreenCaptureFiles
} // namespace ondrel
