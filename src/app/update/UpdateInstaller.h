#pragma once

#include "UpdatePreparation.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel::update {

// The swap script's text (a POSIX shell script for dash).
QString swapScript();

// The polls of the swap script: how long it waits for Ondrel to quit and for the new bundle's
// confirmation, how many matching reads confirm, and the seconds between two polls.
struct SwapTiming {
    int waitTicks = 300;
    int healthTicks = 300;
    int stableTicks = 10;
    QString interval = QStringLiteral("0.1");
    QString move = QStringLiteral("/bin/mv");
};

// The 15 positional arguments of the swap script for a prepared update.
QStringList swapArguments(const PreparedUpdate &prepared, qint64 processID, const SwapTiming &timing = {});

// Starts "/bin/sh -c <script> ondrel-update <arguments>" as an independent process in a
// session of its own, its standard streams on /dev/null and no descriptor of ours open in it.
// Returns its process id; throws PosixError when it cannot start.
qint64 launchSwapScript(const QStringList &arguments);

// True when a process of this user runs the swap script for the install whose lock is `lock`
// (its arguments hold "ondrel-update" and the lock's path).
bool swapScriptRunning(const QString &lock);

// What start-up finds of an update that did not finish, when no swap script runs for this
// install: a stale lock is removed, and an installed receipt of this bundle whose backup is
// gone. Returns the text to show when a backup remains (it names the folder), else none.
std::optional<QString> recoverStaleUpdate(const QString &bundle, const QString &installedReceipt);

} // namespace ondrel::update
