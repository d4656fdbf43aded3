/*
 * Puts the outcome of a sync pass into words: a report becomes one status line, and an exception
 * becomes a sentence that the upload code also puts into its issue lines. Errors are sorted by
 * type first and, for a sync server's error, by code; an exception pointer is rethrown so that it
 * takes the same path. A separate guard compares a library's record names with an allowed set and
 * throws when one is missing from it. None of these functions keeps state between calls.
 */
#include "CloudSyncReport.h"

#include "CloudDatabase.h"
#include "CloudRecordFormat.h"
#include "util/Text.h"
#include "util/Uuid.h"

namespace ondrel {

QString CloudSyncReport::summary() const
{
    // A pass without issues can still have left work behind, so an empty list alone does not mean
    // that everything is synced.
    if (issues.isEmpty())
        return deferred ? CloudSyncText::partlySynced : CloudSyncText::syncedNow;
    const qsizetype n = issues.size();
    // Quotes the first issue and gives the rest as a number: three issues read “Synced with 3
    // issues · ” and then the text of the first.
    return QStringLiteral("Synced with ") + QString::number(n) + (n == 1 ? QStringLiteral(" issue") : QStringLiteral(" issues"))
           + QStringLiteral(" · ") + issues.constFirst();
}

QString CloudSyncStopped::description() const { return QStringLiteral("Sync was stopped before it finished"); }

namespace CloudSync {

QString describe(const std::exception &error)
{
    if (const auto *cloud = dynamic_cast<const CloudError *>(&error)) {
        switch (cloud->code()) {
        case CloudCode::networkUnavailable:
        case CloudCode::networkFailure:
            return QStringLiteral("You’re offline · sync will retry");
        case CloudCode::badContainer:
        case CloudCode::missingEntitlement:
        case CloudCode::permissionFailure:
            return QStringLiteral("Your sync server’s database isn’t set up for this account");
        case CloudCode::serviceUnavailable:
        case CloudCode::requestRateLimited:
        case CloudCode::zoneBusy:
            return QStringLiteral("Your sync server is busy · sync will retry");
        case CloudCode::notAuthenticated:
            return QStringLiteral("Your sync server refused the user name or password");
        case CloudCode::invalidArguments:
            return QStringLiteral("Your sync server didn’t accept Ondrel’s records");
        case CloudCode::serverRecordChanged:
            return QStringLiteral("Changed on another computer · sync will retry");
        case CloudCode::assetFileNotFound:
        case CloudCode::assetFileModified:
            return QStringLiteral("An attachment changed during upload · sync will retry");
        case CloudCode::quotaExceeded:
            return CloudSyncText::serverFull;
        // Codes without a sentence above show the error's own text.
        default:
            return cloud->description();
        }
    }
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

QString describe(const std::exception_ptr &error)
{
    // The object behind an exception_ptr can be reached only by throwing it again. Catching by
    // reference keeps its real type, which the casts in the other overload depend on. The pointer
    // must not be null, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void validateRecordNames(const LibrarySnapshot &snapshot, const std::optional<QSet<QString>> &allowed)
{
    // No set means no restriction, whereas an empty set refuses the first name it meets.
    if (!allowed)
        return;
    const auto check = [&](const QString &name) {
        if (!allowed->contains(name))
            throw CloudSyncIssue(CloudSyncText::isolatedTest);
    };
    for (const Clip &c : snapshot.clips)
        check(recordName(kClipCategory, c.id));
    for (const ClipCollection &c : snapshot.collections)
        check(recordName(kCollectionCategory, c.id));
    // Deletions are uploaded as records too, under the same names as the items they delete, so
    // they need the same check.
    for (auto it = snapshot.tombstones.cbegin(); it != snapshot.tombstones.cend(); ++it)
        check(recordName(kClipCategory, it.key()));
    if (snapshot.collectionTombstones) {
        for (auto it = snapshot.collectionTombstones->cbegin(); it != snapshot.collectionTombstones->cend(); ++it)
            check(recordName(kCollectionCategory, it.key()));
    }
}

QString label(const QString &title) { return u'“' + text::leftGraphemes(title, 40) + u'”'; }

} // namespace CloudSync

} // namespace ondrel
