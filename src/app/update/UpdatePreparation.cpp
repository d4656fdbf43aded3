/*
 * Takes the bytes of a downloaded archive to a staged copy beside the installed bundle, ready to
 * be swapped in. The archive is listed, unpacked in a private work folder and checked there; only
 * after that is a lock taken, the bundle copied next to the current one and a pending receipt
 * written. A cleanup object undoes whatever was made if any step throws or is cancelled. On
 * success the staged copy, the receipt and the lock pass to the returned value, whose discard()
 * removes them. The installed bundle itself is not changed here.
 */
#include "UpdatePreparation.h"

#include "BundleSignature.h"
#include "InstallLocation.h"
#include "UpdateProcessRunner.h"
#include "net/IntegrationError.h"
#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "util/PosixError.h"
#include "util/Uuid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace ondrel::update {

void PreparedUpdate::discard() const
{
    // The lock goes last, so that another preparation cannot begin while the staged copy or the
    // receipt is still being removed.
    fs::removeTree(receipt().staged());
    ::unlink(QFile::encodeName(pendingReceipt).constData());
    ::rmdir(QFile::encodeName(lock).constData());
}

namespace UpdatePreparation {

QString checksumText()
{
    return QStringLiteral("The update checksum didn’t match. Nothing was installed.");
}
QString unsafePathsText()
{
    return QStringLiteral("The update archive has unsafe paths.");
}
QString notMatchingText()
{
    return QStringLiteral("The update is not a matching Ondrel release.");
}
QString teamText()
{
    return QStringLiteral("The update’s developer signature didn’t match.");
}
QString locationText()
{
    return QStringLiteral("Move Ondrel to a folder you can write to before updating.");
}
QString pendingText()
{
    return QStringLiteral("Another update is pending. Wait for Ondrel to relaunch, or contact support if it does not.");
}
QString recoveryText()
{
    return QStringLiteral(
        "A previous update needs recovery. Relaunch Ondrel or contact support before installing another update.");
}
QString occupiedText()
{
    return QStringLiteral("Update staging is already occupied. Your installed app is unchanged.");
}

void verifyChecksum(const QByteArray &data, const QString &expected, const CancellationToken &token)
{
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there are some.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), bytes, &length, EVP_sha256(), nullptr);
    const QString digest = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex());
    token.throwIfCancelled();
    // toHex() gives lower-case digits, so the expected text is lowered to match; a manifest may
    // carry upper-case ones.
    if (digest != expected.toLower())
        throw IntegrationError::setup(checksumText());
}

// Checks the names, one per line, before anything is unpacked. Absolute names and ".." components
// are refused, while a name such as "a..b" passes because whole components are compared. An empty
// listing is refused as well.
void checkListing(const QString &listing)
{
    if (listing.isEmpty())
        throw IntegrationError::setup(unsafePathsText());
    QSet<QString> files;
    QSet<QString> parents;
    for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'/'))
            throw IntegrationError::setup(unsafePathsText());
        const QStringList components = line.split(u'/', Qt::SkipEmptyParts);
        for (const QString &component : components)
            if (component == QLatin1String(".."))
                throw IntegrationError::setup(unsafePathsText());
        // Names ending in '/' are folders and may have entries below them, so only the others are
        // kept as files. Joining the components again makes "a//b" and "a/b" the same name.
        if (!line.endsWith(u'/'))
            files.insert(components.join(u'/'));
        // Collects each folder above the entry: "Ondrel/bin/ondrel" adds "Ondrel" and
        // "Ondrel/bin". The comparison waits until the loop is done, so the order of entries in
        // the archive does not matter.
        for (qsizetype i = 1; i < components.size(); ++i)
            parents.insert(components.first(i).join(u'/'));
    }
    // A file entry (a link among them) that another entry lies below would be written through.
    for (const QString &file : std::as_const(files))
        if (parents.contains(file))
            throw IntegrationError::setup(unsafePathsText());
}

namespace {

// Uses lstat so that a dangling link counts as existing; stat would report its name as free.
bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool writableFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::access(name.constData(), W_OK) != 0)
        return false;
    struct statvfs info {};
    // A folder's permission bits may allow writing although its file system is mounted read-only,
    // so the mount flag is asked for too.
    if (::statvfs(name.constData(), &info) != 0 || (info.f_flag & ST_RDONLY))
        return false;
    // An AppImage runs from a read-only mount of its own.
    return !folder.startsWith(QLatin1String("/tmp/.mount_")) && qEnvironmentVariableIsEmpty("APPIMAGE");
}

// Undoes a preparation on every way out. A path is filled in only once this preparation owns what
// lies there; setting `lock` before its mkdir succeeds would delete the lock of another update.
// `keep` spares the staged copy, the receipt and the lock, but the work folder is removed on
// success too.
struct Cleanup {
    QString workFolder;
    QString lock;
    QString staged;
    QString pending;
    bool keep = false;
    ~Cleanup()
    {
        if (!workFolder.isEmpty())
            fs::removeTree(workFolder);
        if (keep)
            return;
        if (!staged.isEmpty())
            fs::removeTree(staged);
        if (!pending.isEmpty())
            ::unlink(QFile::encodeName(pending).constData());
        // Released after the staged copy and the receipt are gone, for the same reason as in
        // PreparedUpdate::discard().
        if (!lock.isEmpty())
            ::rmdir(QFile::encodeName(lock).constData());
    }
};

void writePrivate(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail if the name already exists, so the bytes cannot land in a file or
    // link someone else put there.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        PosixError::throwForWrite(errno, path);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // The error is saved before close(), which may change errno. A write that takes no
            // bytes sets no errno, so EIO stands in and the loop cannot spin for ever.
            const int error = put < 0 ? errno : EIO;
            ::close(fd);
            PosixError::throwForWrite(error, path);
        }
        written += put;
    }
    if (::close(fd) != 0)
        PosixError::throwForWrite(errno, path);
}

} // namespace

// The order of steps is what keeps this correct: names are checked before unpacking, the signature
// before copying, and the lock is held before the receipts and the staging place are examined.
// Cancellation is polled between the steps, and the exception it throws runs the cleanup.
PreparedUpdate prepareOnWorker(const QByteArray &data, const UpdateManifest &manifest,
                               const UpdatePreparationContext &context, const CommandRunner &runner,
                               const CancellationToken &token)
{
    // Declared before everything else so that it is destroyed last, whichever step throws.
    Cleanup cleanup;
    fs::makePrivateFolders(context.workRoot);
    const QString work = context.workRoot + QStringLiteral("/Ondrel-update-") + uuidText(newUuid());
    if (::mkdir(QFile::encodeName(work).constData(), 0700) != 0)
        throw PosixError(errno, work);
    cleanup.workFolder = work;
    token.throwIfCancelled();

    const QString archive = work + QStringLiteral("/update.zip");
    writePrivate(archive, data);
    checkListing(runner(QStringLiteral("/usr/bin/zipinfo"), {QStringLiteral("-1"), archive}, 10, 2 * 1024 * 1024));
    token.throwIfCancelled();

    const QString expanded = work + QStringLiteral("/expanded");
    if (::mkdir(QFile::encodeName(expanded).constData(), 0700) != 0)
        throw PosixError(errno, expanded);
    // The -n option keeps unzip from overwriting a file that exists, so it also never stops to ask
    // about one.
    runner(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-q"), QStringLiteral("-n"), archive, QStringLiteral("-d"), expanded},
           120, 1024 * 1024);
    token.throwIfCancelled();

    // The bundle: a real folder named Ondrel at the archive's top, of this application and
    // the offered version, whose every file the signed list names.
    const QString candidate = expanded + QStringLiteral("/Ondrel");
    struct stat candidateInfo {};
    // lstat does not follow links, so a link named Ondrel is refused even if it leads to a real
    // folder.
    if (::lstat(QFile::encodeName(candidate).constData(), &candidateInfo) != 0 || !S_ISDIR(candidateInfo.st_mode))
        throw IntegrationError::setup(notMatchingText());
    const std::optional<BundleInfo> info = readBundleInfo(candidate);
    if (!info || info->identifier != context.bundleID || info->shortVersion != manifest.version)
        throw IntegrationError::setup(notMatchingText());
    // "not set" is the placeholder for a missing team and must not pass as one, even if both sides
    // carry it.
    if (manifest.teamID.isEmpty() || manifest.teamID == QLatin1String("not set"))
        throw IntegrationError::setup(teamText());
    BundleSignature::verify(candidate, context.publicKey, manifest.teamID, token);
    token.throwIfCancelled();

    // The running bundle: a real folder in a folder the user can write to.
    const QString current = QDir::cleanPath(context.current);
    const QString folder = QFileInfo(current).path();
    const auto writable = context.writable ? context.writable : writableFolder;
    struct stat currentInfo {};
    if (!writable(folder) || ::lstat(QFile::encodeName(current).constData(), &currentInfo) != 0
        || !S_ISDIR(currentInfo.st_mode))
        throw IntegrationError::setup(locationText());

    const QString lock = lockPath(current);
    // mkdir both tests and takes the lock in one step, so of two preparations for the same bundle
    // only one can go on.
    if (::mkdir(QFile::encodeName(lock).constData(), 0700) != 0)
        throw IntegrationError::setup(pendingText());
    cleanup.lock = lock;

    const UpdateReceipt receipt{uuidText(newUuid()), current, manifest.version};
    const QString receiptFolder = QFileInfo(context.installedReceipt).path();
    const QString pending = receiptFolder + QStringLiteral("/.Ondrel-receipt-") + receipt.nonce + QStringLiteral(".json");
    // A receipt still in place means that an earlier update was not settled; recoverStaleUpdate
    // removes it at start-up once its backup is gone.
    if (exists(context.installedReceipt))
        throw IntegrationError::setup(recoveryText());
    if (exists(receipt.staged()) || exists(pending))
        throw IntegrationError::setup(occupiedText());
    token.throwIfCancelled();

    // Set before the copy starts, so that a half-finished copy is removed, but after the check
    // above, so that a folder made by someone else is not.
    cleanup.staged = receipt.staged();
    // With -T the bundle becomes the staged path itself and is not placed inside a folder of that
    // name; -a keeps modes and links as the signed list described them.
    runner(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("-T"), QStringLiteral("--"), candidate, receipt.staged()}, 120,
           1024 * 1024);
    token.throwIfCancelled();
    fs::makePrivateFolders(receiptFolder);

    cleanup.pending = pending;
    AtomicFile::write(pending, receipt.toJson());
    token.throwIfCancelled();

    // From here the caller owns the staged copy, the receipt and the lock, and must either pass
    // them to the swap script or call discard().
    cleanup.keep = true;
    return PreparedUpdate{receipt.nonce, current, manifest.version, pending, context.installedReceipt, lock};
}

QFuture<OffMainOutcome<PreparedUpdate>> prepare(const QByteArray &data, const UpdateManifest &manifest,
                                                const UpdatePreparationContext &context, const CommandRunner &runner,
                                                const CancellationToken &token)
{
    CommandRunner resolved = runner;
    if (!resolved) {
        // Used when the caller gives no runner. It carries the token, so a command in progress can
        // be told about cancellation as well as the steps between commands.
        resolved = [root = context.workRoot, token](const QString &program, const QStringList &arguments, double timeout,
                                                     qint64 cap) {
            return runCommand(program, arguments, timeout, cap, root, token);
        };
    }
    // Everything is captured by value because the work may outlive the caller's references. The
    // first poll means that a job cancelled while waiting creates no folders.
    return startOffMain([data, manifest, context, resolved, token] {
        token.throwIfCancelled();
        return prepareOnWorker(data, manifest, context, resolved, token);
    });
}

} // namespace UpdatePreparation

} // namespace ondrel::update
