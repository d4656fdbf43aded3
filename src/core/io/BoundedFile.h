#pragma once

#include "FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace ondrel {

class CancellationToken;

// A whole-file read that refuses files over a byte limit, in 1 MiB steps, never pulling more
// than limit + 1 bytes from the disk. A link is followed; what it leads to must be a regular
// file (a FIFO, a device or a folder is FileError fileReadCorruptFile, and the open never waits). For synchronous callers; runs to its end on the calling
// thread.
class BoundedFile {
public:
    static constexpr qint64 kChunkSize = fs::kReadChunkBytes;

    // Throws FileError fileReadTooLarge for a negative limit or a longer file; an open or read
    // failure is the system's error (PosixError).
    static QByteArray read(const QString &path, qint64 limit);
    // The URL's local path; anything that is not a local file URL (isLocalFileUrl) fails to open.
    static QByteArray read(const QUrl &url, qint64 limit);

    // The shared loop: checks the token (when given) after opening and after every chunk.
    static QByteArray readChunked(const QString &path, qint64 limit, const CancellationToken *token);
};

} // namespace ondrel
