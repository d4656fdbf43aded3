/*
 * Runs an external command under a time limit and an output cap and hands back what it printed.
 * runCommand sends both output streams to a private file, then polls the process, the token, the
 * file's size and the clock until the process ends or a limit is crossed. Each early exit from
 * that polling goes through stop, so the command has ended before the error leaves. The file is
 * read after a normal exit with status 0, and the Folder guard cleans up on return and on throw
 * alike.
 */
#include "UpdateProcessRunner.h"

#include "io/FileSystem.h"
#include "util/PosixError.h"
#include "util/Uuid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>

namespace ondrel::update {

QString UpdateCommandFailure::description() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("Update verification failed. Your installed app is unchanged.");
    case Kind::invalidLimit:
        return QStringLiteral("Update verification has invalid process limits.");
    case Kind::timedOut:
        return QStringLiteral("Update verification timed out. Your installed app is unchanged.");
    case Kind::outputTooLarge:
        return QStringLiteral("Update verification returned too much output. Your installed app is unchanged.");
    case Kind::terminationFailed:
        return QStringLiteral("Update verification could not stop. Your installed app is unchanged.");
    }
    return {};
}

namespace {

// Bounds memory as well as disk: the read buffer is allocated at the caller's cap plus one byte,
// however little the command printed.
constexpr qint64 kMaximumCap = qint64(16) * 1024 * 1024;

// Waits up to `seconds` for the process to end.
void waitBriefly(QProcess &process, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    // 0.25 s becomes 250 ms, waited in slices of up to 10 ms. On a thread without an event loop,
    // waitForFinished is also what lets QProcess notice the exit and change its state.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < qint64(seconds * 1000))
        process.waitForFinished(10);
}

// Checks the state before each signal, so a command that has already ended is left alone. A
// stubborn one holds the caller for about 1.25 s before terminationFailed is thrown.
void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        waitBriefly(process, 0.25);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        waitBriefly(process, 1.0);
    }
    if (process.state() != QProcess::NotRunning)
        throw UpdateCommandFailure(UpdateCommandFailure::Kind::terminationFailed);
}

// The output file's size; none when it cannot be told.
std::optional<qint64> sizeOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw PosixError(errno);
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_size);
}

// The fields are filled as each thing is made, so the destructor undoes just that much. After a
// failed mkdir the path is still empty and nothing is removed.
struct Folder {
    QString path;
    int fd = -1;
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            fs::removeTree(path);
    }
};

} // namespace

QString runCommand(const QString &program, const QStringList &arguments, double timeoutSeconds,
                   qint64 maximumOutput, const QString &temporaryRoot, const CancellationToken &token)
{
    // The negated test also refuses NaN, which compares false with everything; isfinite refuses
    // infinity.
    if (maximumOutput < 1 || maximumOutput > kMaximumCap || !(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds))
        throw UpdateCommandFailure(UpdateCommandFailure::Kind::invalidLimit);
    token.throwIfCancelled();

    Folder folder;
    const QString folderPath = temporaryRoot + QStringLiteral("/.Ondrel-command-") + uuidText(newUuid());
    if (::mkdir(QFile::encodeName(folderPath).constData(), 0700) != 0)
        throw PosixError(errno);
    folder.path = folderPath;
    const QString outputPath = folderPath + QStringLiteral("/output");
    // This descriptor stays with the runner for measuring and reading; QProcess opens the same
    // path again for the command.
    folder.fd = ::open(QFile::encodeName(outputPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
    if (folder.fd < 0)
        throw FileError(FileError::Code::fileWriteUnknown);

    // Declared after folder and so destroyed before it: the process object is gone by the time the
    // output folder is removed.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Both streams append to the one file, so they interleave in the order written.
    process.setStandardOutputFile(outputPath, QIODevice::Append);
    process.setStandardErrorFile(outputPath, QIODevice::Append);
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted(-1)) {
        throw PosixError(ENOENT, program);
    }

    auto fail = [&](auto error) {
        stop(process); // terminationFailed replaces the error it interrupts
        throw error;
    };

    QElapsedTimer clock;
    clock.start();
    // Rounds up, so 0.0004 s still gives 1 ms. The ceiling keeps a huge limit within what qint64
    // can hold.
    const qint64 deadlineMs = timeoutSeconds * 1000 > 9.0e15 ? qint64(9.0e15) : qint64(std::ceil(timeoutSeconds * 1000));
    while (process.state() != QProcess::NotRunning) {
        if (token.isCancelled())
            fail(Cancelled());
        std::optional<qint64> size;
        try {
            size = sizeOf(folder.fd);
        } catch (const PosixError &error) {
            fail(error);
        }
        // Output of exactly the cap passes. A file without a size to tell counts as too large.
        if (!size || *size > maximumOutput)
            fail(UpdateCommandFailure(UpdateCommandFailure::Kind::outputTooLarge));
        if (clock.elapsed() >= deadlineMs)
            fail(UpdateCommandFailure(UpdateCommandFailure::Kind::timedOut));
        process.waitForFinished(10);
    }
    if (token.isCancelled())
        fail(Cancelled());
    // Measured again because the command may have printed more between the last poll and its end.
    const std::optional<qint64> size = sizeOf(folder.fd);
    if (!size || *size > maximumOutput)
        throw UpdateCommandFailure(UpdateCommandFailure::Kind::outputTooLarge);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw UpdateCommandFailure(UpdateCommandFailure::Kind::failed,
                                   process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);

    // The extra byte shows growth after the last measurement: with a cap of 100, reading 101 bytes
    // means too much output, while 100 is accepted.
    QByteArray bytes(maximumOutput + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::pread(folder.fd, bytes.data() + total, size_t(bytes.size() - total), total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno);
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maximumOutput)
        throw UpdateCommandFailure(UpdateCommandFailure::Kind::outputTooLarge);
    bytes.truncate(total);
    return QString::fromUtf8(bytes);
}

} // namespace ondrel::update
