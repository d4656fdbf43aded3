#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QString>
#include <QStringList>

namespace ondrel::update {

// A failure of one command run for an update. Every sentence but invalidLimit's says that the
// installed app is unchanged; failed shows the same sentence for every status.
class UpdateCommandFailure final : public Error {
public:
    enum class Kind { failed, invalidLimit, timedOut, outputTooLarge, terminationFailed };
    explicit UpdateCommandFailure(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString description() const override;

private:
    Kind m_kind;
    int m_status;
};

// Runs one command (no shell) with a time limit and a cap on what it prints. Standard output
// and standard error go together, in the order written, to one private file in a folder
// ".Ondrel-command-<UUID>" (0700; the file 0600) under `temporaryRoot`, which is removed on
// every path. The file's size and the clock are watched every 10 ms; a crossed limit or a
// cancelled token stops the command (SIGTERM, SIGKILL 0.25 s later). Returns the output,
// invalid UTF-8 replaced, only when the command exited by itself with status 0. Blocks: for
// worker threads only. Throws UpdateCommandFailure, Cancelled, or FileError / PosixError.
QString runCommand(const QString &program, const QStringList &arguments, double timeoutSeconds,
                   qint64 maximumOutput, const QString &temporaryRoot,
                   const CancellationToken &token = CancellationToken::none());

} // namespace ondrel::update
