/*
 * Recognises temporary names by a known prefix plus a UUID in canonical spelling, and hands that
 * test to a directory sweep that swallows every error.
 */
#include "StoreLeftovers.h"

#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "ClipStore.h"
#include "io/FileSystem.h"
#include "archive/ArchivePreparation.h"
#include "util/Uuid.h"

#include <QStringList>

namespace ondrel {

namespace {

const QStringList &leftoverPrefixes()
{
    // Built on the first call and shared by later ones.
    static const QStringList prefixes{
        AtomicFile::temporaryPrefixFor(ClipStore::kLibraryFileName),
        AtomicFile::temporaryPrefixFor(ClipStore::kBackupFileName),
        AtomicFile::temporaryPrefixFor(ClipStore::kRecoveryMarkerName),
        AtomicFile::temporaryPrefixFor(ClipStore::kJournalFileName),
        AssetPaths::kStagingPrefix,
        ArchivePreparation::importPrefix(),
    };
    return prefixes;
}

bool isUuidText(QStringView text)
{
    // The round trip admits only the spelling uuidText() writes, whatever else parseUuid()
    // accepts.
    const auto id = parseUuid(text);
    return id && uuidText(*id) == text;
}

} // namespace

bool StoreLeftovers::isLeftoverName(const QString &name)
{
    for (const QString &prefix : leftoverPrefixes()) {
        // The whole remainder must be the UUID, so a name with something after it does not match.
        if (name.startsWith(prefix) && isUuidText(QStringView(name).mid(prefix.size())))
            return true;
    }
    return false;
}

void StoreLeftovers::removeStale(const QString &directory) noexcept
{
    try {
        // The library folder itself may be a link the user made; nothing inside is followed.
        fs::removeEntriesWhere(directory, &StoreLeftovers::isLeftoverName, fs::Links::follow);
    } catch (...) {
    }
}

} // namespace ondrel
