#pragma once

#include <QString>

namespace ondrel::desktopfiles {

// Whether a file is a regular file itself (lstat: never what a link points to).
bool isRegularFile(const QString &path);

// Whether opening a file could run it: an executable bit, a desktop entry, a script, an AppImage
// or another program by name or content, or a file that cannot be examined. Such files are shown
// in their folder, never opened.
bool runsAsProgram(const QString &path);

// Asks the file manager to show the file in its folder (org.freedesktop.FileManager1); the
// answer is not awaited.
void showInFolder(const QString &path);

// Hands a file to the desktop: a regular file that cannot run opens in its default application,
// a program or script is shown in its folder, anything else (gone, a folder, a link) is left
// alone. False when nothing was asked of the desktop.
bool openOriginal(const QString &path);

} // namespace ondrel::desktopfiles
