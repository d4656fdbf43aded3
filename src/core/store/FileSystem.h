#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace ondrel::fs {

// Small POSIX file operations shared by the store and the background file work. Paths are
// local paths; failures throw PosixError (or FileError for the write codes) unless noted.

// True when something (a file, folder or link, even a dangling one) exists at the path.
bool exists(const QString &path);
// True when the path is a folder (a link to a folder counts).
bool isFolder(const QString &path);

// Creates the folder and any missing folder above it with permissions 0700; folders that
// already exist keep theirs.
void makePrivateFolders(const QString &path);
// Sets the permission bits of an existing file or folder.
void setMode(const QString &path, mode_t mode);

// Reads the whole file.
QByteArray readAll(const QString &path);

// Names of every entry directly inside a folder, hidden ones included ("." and ".." left out).
QStringList entries(const QString &folder);

// Removes a file, a link (never what it points to) or a folder with everything below it,
// without following any symbolic link. Returns false when anything could not be removed;
// a path that does not exist counts as removed.
bool removeTree(const QString &path) noexcept;

// Renames without replacing: fails with EEXIST when the destination exists.
void moveNoReplace(const QString &from, const QString &to);

// Flushes a folder's entries to disk (after a rename or create inside it).
void syncFolder(const QString &folder);
// The same where the content is already in place and a failed flush changes nothing to report.
void syncFolderQuietly(const QString &folder) noexcept;

} // namespace ondrel::fs
