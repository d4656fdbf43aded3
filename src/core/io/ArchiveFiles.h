#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel {

// A failed POSIX call; code() is the errno value.

// Small file routines shared by backup export, import and share packages. Reads and writes
// go in pieces of at most 1 MiB with a cancellation check between pieces.
namespace archivefiles {

inline constexpr qint64 chunkBytes = 1 << 20;

// The path's bytes for the system calls; nullopt when it holds a NUL character.
std::optional<QByteArray> nativePath(const QString &path);

// The whole file, at most limit bytes (fileReadTooLarge as soon as it holds more).
// With followLinks false, a symbolic link as last component is refused (ELOOP). Either way
// only a regular file is read (a FIFO, device or folder is fileReadCorruptFile, and the open
// never waits on a FIFO). Open and read failures: PosixError.
QByteArray readBounded(const QString &path, qint64 limit, const CancellationToken &token, bool followLinks);

// Reads a regular file named by an absolute path without following a symbolic link anywhere
// on the way: the folders from the root down and the file itself are each opened with
// O_NOFOLLOW relative to the one before, and the opened file is checked with fstat. A link
// that replaced any component after the path was checked fails (PosixError ELOOP or
// ENOTDIR); anything but a regular file is fileReadCorruptFile; more than limit bytes,
// fileReadTooLarge.
QByteArray readBoundedNoLinks(const QString &absolutePath, qint64 limit, const CancellationToken &token);

// The size of the regular file at an absolute path, opened the same way and taken with fstat.
qint64 regularFileSizeNoLinks(const QString &absolutePath);

// Creates a new file (never replacing anything, never following a link) with permissions
// 0600, writes all bytes, flushes them to disk and closes it. On any failure, cancellation
// included, the file is removed again. Create failures are FileError codes from errno.
void writeNewPrivateFile(const QString &path, const QByteArray &bytes, const CancellationToken &token);

// Creates one new folder with permissions 0700 (PosixError on failure, EEXIST included).
void makePrivateFolder(const QString &path);

// The canonical path with symbolic links resolved. PosixError when it cannot be resolved
// (a missing file, for example) or when it holds a NUL character (EINVAL).
QString canonicalPath(const QString &path);

// lstat: whether the path names a regular file itself (not a link to one). PosixError when
// its attributes cannot be read.
bool isRegularFileNoFollow(const QString &path);

} // namespace archivefiles
} // namespace ondrel
