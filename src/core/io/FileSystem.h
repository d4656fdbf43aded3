#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace ondrel {
class CancellationToken;
}

namespace ondrel::fs {

// Small POSIX file operations shared by the store and the background file work. Paths are
// local paths; failures throw PosixError (or FileError for the write codes) unless noted.

// The most a whole-file read of the library's own files (the library, its backup, a file picked
// for recovery) takes in: far above any real library, low enough that a wrong pick fails cleanly.
inline constexpr qint64 kMaxLibraryFileBytes = qint64(1) << 30;

// Whether a link named as the last component of a path is followed or refused (ELOOP).
enum class Links { refuse, follow };

// True when something (a file, folder or link, even a dangling one) exists at the path.
bool exists(const QString &path);
// True when the path is a folder (a link to a folder counts).
bool isFolder(const QString &path);

// Creates the folder and any missing folder above it with permissions 0700; folders that
// already exist keep theirs. The folder itself must be a real folder: a link there, even to a
// folder, is refused (PosixError ELOOP) and left as it is.
void makePrivateFolders(const QString &path);
// Sets the permission bits of an existing file or folder, through a descriptor of what was
// opened. By default a link as the last component is refused (PosixError ELOOP), so the mode of
// whatever it points to never changes.
void setMode(const QString &path, mode_t mode, Links links = Links::refuse);

// Opens a file for a whole-file read: O_RDONLY|O_NONBLOCK|O_CLOEXEC, with O_NOFOLLOW unless links
// are followed, then checks the opened file with fstat. Only a regular file is kept (a FIFO,
// a device or a folder is FileError fileReadCorruptFile, and opening never waits on a FIFO);
// one of more than `limit` bytes is FileError fileReadTooLarge, as is a negative limit. Open
// failures are the system's error (PosixError; ELOOP for a refused link). Returns the
// descriptor, which the caller closes.
int openRegularForReading(const QString &path, qint64 limit, Links links);

// Reads the whole regular file at the path, never through a link as its last component, at
// most `limit` bytes (a file that grows past the limit while it is read is refused as well).
// Errors as for openRegularForReading; read failures are PosixError.
QByteArray readAll(const QString &path, qint64 limit);

// The one bounded read loop of every whole-file reader: reads an open descriptor from where it
// stands to its end in steps of at most kReadChunkBytes, never holding more than limit + 1
// bytes. More than `limit` bytes is FileError fileReadTooLarge; a read failure is PosixError.
// Both errors name errorPath (empty: no name). With a token, it is checked before every step.
// sizeHint (the size fstat gave, or 0) only reserves room.
inline constexpr qint64 kReadChunkBytes = qint64(1) << 20;
QByteArray readToEnd(int fd, qint64 limit, const QString &errorPath, const CancellationToken *token,
                     qint64 sizeHint = 0);

// Asks the system to back the whole 2 MB pages inside [data, data + bytes) with huge pages: each
// first touch then maps 2 MB at once instead of 4 KB, so filling a large fresh buffer takes a few
// hundred page faults rather than tens of thousands. Only a hint: the memory is the same either way,
// and nothing happens for a range too small to hold such a page or when the system says no.
void adviseHugePages(void *data, qsizetype bytes) noexcept;
// Buffers from this size on are worth the advice (see readToEnd).
inline constexpr qsizetype kHugePageBufferBytes = qsizetype(4) << 20;

// The one way a private file is created: opens the native path O_WRONLY|O_CREAT|O_NOFOLLOW|
// O_CLOEXEC plus extraFlags (O_EXCL, O_TRUNC) with mode 0600, then sets the mode to exactly
// 0600 (the umask may have removed bits, and O_TRUNC keeps an existing file's mode). Returns
// the descriptor, or -1 with errno set; a file that could not be made private is removed
// again.
int openPrivateFile(const QByteArray &nativePath, int extraFlags);

// Names of every entry directly inside a folder, hidden ones included ("." and ".." left out).
QStringList entries(const QString &folder);

// Removes a file, a link (never what it points to) or a folder with everything below it,
// without following any symbolic link. Returns false when anything could not be removed;
// a path that does not exist counts as removed.
bool removeTree(const QString &path) noexcept;

// Removes every entry of a folder for which `shouldRemove(name)` is true, through a descriptor
// of the folder: the folder is listed through that descriptor and each entry removed relative
// to it like removeTree (never following a link inside). With Links::refuse a link in place of
// the folder itself is refused (PosixError ELOOP) and nothing is removed. Throws PosixError
// when the folder cannot be opened; returns false when an entry could not be removed.
bool removeEntriesWhere(const QString &folder, const std::function<bool(const QString &name)> &shouldRemove,
                        Links links);
// Removes every entry of the folder whose name is not in keepNames; the folder itself must not
// be a link (as removeEntriesWhere with Links::refuse).
bool removeEntriesNotIn(const QString &folder, const QSet<QString> &keepNames);

// Renames without replacing: fails with EEXIST when the destination exists.
void moveNoReplace(const QString &from, const QString &to);

// Flushes a folder's entries to disk (after a rename or create inside it).
void syncFolder(const QString &folder);
// The same where the content is already in place and a failed flush changes nothing to report.
void syncFolderQuietly(const QString &folder) noexcept;

} // namespace ondrel::fs
