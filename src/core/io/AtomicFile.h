#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace ondrel {

// The one atomic, private file writer. The bytes go into a new temporary file beside the
// target (created 0600 with O_CREAT|O_EXCL|O_NOFOLLOW, so no existing file or planted link is
// ever written through), which is flushed, renamed over the target and followed by a flush of
// the folder. A reader sees the old file or the new one, never a mix; the new file is private
// from its first byte, so no permission change follows the rename. On any failure the target
// is untouched and the temporary file is removed.
class AtomicFile {
public:
    // What identifies one version of a file: the same inode, size and modification time.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint32 mode = 0; // type and permission bits
        // A regular file readable and writable by its owner alone.
        bool isPrivateFile() const { return (mode & 0170000) == 0100000 && (mode & 07777) == 0600; }
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    // The identity of what is at the path now (not following a link), or none.
    static std::optional<Identity> identityOf(const QString &path);

    // Throws FileError (no space, no permission, ...) or PosixError. Returns the identity of the
    // file written.
    static Identity write(const QString &path, const QByteArray &bytes);

    // The same, with the content produced in pieces (a large document is never whole in
    // memory). An exception from the producer abandons the write like any other failure.
    using Put = std::function<void(const char *data, qsizetype size)>;
    using Producer = std::function<void(const Put &put)>;
    static Identity write(const QString &path, const Producer &produce);
    // The same, calling `beforeReplace` once the new content is complete and flushed under its
    // temporary name, just before it replaces the target (an exception from it abandons the
    // write).
    static Identity write(const QString &path, const Producer &produce, const std::function<void()> &beforeReplace);

    // One low-level write(2) of a file this program appends to, going through the override
    // below like the writes of an atomic write.
    static qint64 writeSome(int fd, const char *data, qint64 size);

    // Writes all of `data` through writeSome, going on after interruptions. 0 when all was
    // written, else the errno of the failure (ENOSPC for a write that took nothing).
    static int writeAll(int fd, const char *data, qint64 size);

    // Makes `target` another name of the existing file `source` (a hard link placed by rename,
    // so the target is replaced atomically). Nothing writes files in place, so the two names
    // keep the same bytes until one of them is replaced. When `target` already is a name of
    // the same file, nothing changes and no temporary name stays behind.
    static void link(const QString &source, const QString &target);

    // Name of the temporary file used for a target (hidden, unique per call):
    // temporaryPrefixFor(file name) followed by a new UUID.
    static QString temporaryPathFor(const QString &path);
    // ".<file name>.tmp-": what every temporary name for that file name starts with.
    static QString temporaryPrefixFor(const QString &fileName);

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
