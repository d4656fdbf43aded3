#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace ondrel {

// The one atomic, private file writer. The bytes go into a new temporary file beside the
// target (created 0600 with O_CREAT|O_EXCL|O_NOFOLLOW, so no existing file or planted link is
// ever written through), which is flushed, renamed over the target and followed by a flush of
// the folder. A reader sees the old file or the new one, never a mix; the new file is private
// from its first byte, so no permission change follows the rename. On any failure the target
// is untouched and the temporary file is removed.
class AtomicFile {
public:
    // Throws FileError (no space, no permission, ...) or PosixError.
    static void write(const QString &path, const QByteArray &bytes);

    // Name of the temporary file used for a target (hidden, unique per call).
    static QString temporaryPathFor(const QString &path);

    // Replaces the low-level write of every atomic write while it lives (for tests proving that
    // a write failing part-way loses nothing). The function gets the open descriptor and the
    // bytes still to write, and returns how many it wrote or -1 with errno set.
    using WriteFunction = std::function<qint64(int fd, const char *data, qint64 size)>;
    class WriteOverride {
    public:
        explicit WriteOverride(WriteFunction f);
        ~WriteOverride();
        WriteOverride(const WriteOverride &) = delete;
        WriteOverride &operator=(const WriteOverride &) = delete;
    };
};

} // namespace ondrel
