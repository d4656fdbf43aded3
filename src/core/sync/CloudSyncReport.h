#pragma once

#include "model/Models.h"
#include "util/Errors.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace ondrel {

// What one sync pass did: counts, the problems worth a line each (at most 40) and whether
// something was left for a later pass.
class CloudSyncReport {
public:
    static constexpr qsizetype kMaxIssues = 40;

    qint64 downloaded = 0;
    qint64 uploaded = 0;
    QStringList issues;
    bool deferred = false;

    void issue(const QString &message)
    {
        if (issues.size() < kMaxIssues)
            issues.append(message);
    }
    // The status line of a pass that ended.
    QString summary() const;
};

// A problem that stops a phase with a sentence of its own.
class CloudSyncIssue final : public Error {
public:
    explicit CloudSyncIssue(QString message) : m_message(std::move(message)) {}
    QString message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// The pass may not go on (sync switched off, the account changed, the library needs recovery).
class CloudSyncStopped final : public Error {
public:
    QString description() const override;
};

// True while the pass may go on. Every phase asks before each request to the sync server and
// again before it uses an answer; it runs on the main thread.
using CloudAuthorization = std::function<bool()>;

// The texts of sync, in one place.
namespace CloudSyncText {
inline const QString partlySynced = QStringLiteral("Partly synced · the rest will sync shortly");
inline const QString syncedNow = QStringLiteral("Synced just now");
inline const QString serverFull = QStringLiteral("Your sync server is full");
inline const QString notConfirmed = QStringLiteral("Your sync server didn’t confirm an upload; it will retry");
inline const QString libraryNotSaved = QStringLiteral(
    "Your library couldn’t be saved on this computer. Nothing was uploaded; sync will retry once saving works.");
inline const QString incomingNotSaved = QStringLiteral(
    "Synced changes couldn’t be saved on this computer. Nothing was uploaded; sync will retry once saving works.");
inline const QString tooManyPages =
    QStringLiteral("The library on your sync server is larger than Ondrel can read in one pass.");
inline const QString isolatedTest = QStringLiteral(
    "Isolated cloud test stopped: an unrelated record was found. No payloads will be downloaded or uploaded.");
} // namespace CloudSyncText

namespace CloudSync {

// The text shown for an error: a sync server's error by its code, any other by its description.
QString describe(const std::exception &error);
QString describe(const std::exception_ptr &error);

// With an allowed set, every record name of the library must be in it (else CloudSyncIssue).
void validateRecordNames(const LibrarySnapshot &snapshot, const std::optional<QSet<QString>> &allowed);

// The label of an item in issue lines: “ the first 40 characters ”.
QString label(const QString &title);

// Earlier than every real change date.
inline constexpr Date distantPast(-63114076800.0);

} // namespace CloudSync

} // namespace ondrel
