/*
 * Hands a prepared update over to a detached shell script, and tidies up at a later start if that
 * hand-over did not finish. The prepared paths become positional arguments, and the script text is
 * passed on the command line itself, so no script file has to exist on disk. The word
 * "ondrel-update" and the lock path among those arguments are also how a running script is later
 * recognised in /proc. Launching and recognising therefore depend on the same argument layout.
 */
#include "UpdateInstaller.h"

#include "io/FileSystem.h"
#include "util/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char **environ;

// The script is a resource of the static library: registered on first use.
static void registerUpdateResources()
{
    // Qt requires this macro to be used outside any namespace, which is why the function stands
    // before the namespace opens.
    Q_INIT_RESOURCE(update);
}

namespace ondrel::update {

QString swapScript()
{
    static const bool registered = (registerUpdateResources(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/update/swap-update.sh"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QStringList swapArguments(const PreparedUpdate &prepared, qint64 processID, const SwapTiming &timing)
{
    const UpdateReceipt receipt = prepared.receipt();
    // The order is a contract with the script. After "sh -c <script>" the next word becomes $0, so
    // "ondrel-update" is $0, currentPath is $1 and the move program is $15.
    return {prepared.currentPath,
            receipt.staged(),
            receipt.backup(),
            QString::number(processID),
            prepared.pendingReceipt,
            prepared.installedReceipt,
            receipt.health(),
            prepared.nonce,
            prepared.version,
            prepared.lock,
            QString::number(timing.waitTicks),
            QString::number(timing.healthTicks),
            QString::number(timing.stableTicks),
            timing.interval,
            timing.move};
}

qint64 launchSwapScript(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    storage.push_back(QByteArrayLiteral("/bin/sh"));
    storage.push_back(QByteArrayLiteral("-c"));
    storage.push_back(swapScript().toUtf8());
    storage.push_back(QByteArrayLiteral("ondrel-update"));
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    // Pointers are taken only after `storage` is complete, and `storage` must outlive the spawn
    // because argv points into its buffers.
    std::vector<char *> argv;
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The library's lock and every other descriptor stay with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own keeps the script from ending with our terminal or process group. The
    // empty mask and default handlers undo signal settings that it would otherwise inherit from
    // us.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself and does not report through errno.
    if (error != 0)
        throw PosixError(error, QStringLiteral("/bin/sh"));
    return pid;
}

bool swapScriptRunning(const QString &lock)
{
    const QByteArray wanted = QFile::encodeName(lock);
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        const QByteArray folder = QByteArrayLiteral("/proc/") + name;
        struct stat info {};
        // The folder of a process belongs to the user it runs as, so this skips other users'
        // processes.
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        const int fd = ::open((folder + "/cmdline").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        QByteArray line(64 * 1024, Qt::Uninitialized);
        const ssize_t got = ::read(fd, line.data(), size_t(line.size()));
        ::close(fd);
        if (got <= 0)
            continue;
        line.truncate(got);
        // The kernel separates arguments with NUL bytes. Whole arguments are compared, so a lock
        // path that merely begins with `wanted` does not match.
        const QList<QByteArray> arguments = line.split('\0');
        if (arguments.contains(QByteArrayLiteral("ondrel-update")) && arguments.contains(wanted)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

std::optional<QString> recoverStaleUpdate(const QString &bundle, const QString &installedReceipt)
{
    const QString current = QDir::cleanPath(bundle);
    const QString lock = lockPath(current);
    // Must come first: while a script runs, the lock and the receipt are still in use and nothing
    // may be removed.
    if (swapScriptRunning(lock))
        return std::nullopt;
    struct stat info {};
    // The lock is a folder made by prepareOnWorker. Left behind, it would make every later
    // preparation for this bundle fail with the pending text. rmdir removes it only when it is
    // empty.
    if (::lstat(QFile::encodeName(lock).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        ::rmdir(QFile::encodeName(lock).constData());

    if (::lstat(QFile::encodeName(installedReceipt).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > UpdateHealthWriter::kMaxReceiptBytes)
        return std::nullopt;
    QFile file(installedReceipt);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<UpdateReceipt> receipt = UpdateReceipt::fromJson(file.read(UpdateHealthWriter::kMaxReceiptBytes));
    if (!receipt || QDir::cleanPath(receipt->currentPath) != current || !receipt->matches(current, receipt->version))
        return std::nullopt;
    // With no backup there is nothing to recover, and the receipt has to go because
    // prepareOnWorker refuses to start while it exists. When a backup remains, the receipt stays
    // and so does that refusal.
    if (::lstat(QFile::encodeName(receipt->backup()).constData(), &info) != 0) {
        ::unlink(QFile::encodeName(installedReceipt).constData());
        return std::nullopt;
    }
    return QStringLiteral("A previous update didn’t finish. The earlier version of Ondrel is kept in “%1”.")
        .arg(receipt->backup());
}

} // namespace ondrel::update
