#pragma once

#include "LibraryWindowState.h"
#include "model/ClipList.h"
#include "model/Models.h"

#include <QSet>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace ondrel {

class ClipStore;

// Which clips "Clear unfavorited history…" removes: clips the user has not kept in any way.
namespace ClipHistory {

// A clip counts as history when it is not a favourite, not pinned, in no collection, carries
// no valid trigger (";" and 1 to 48 ASCII letters, digits or underscores, nothing else) and has
// no enabled custom shortcut.
bool isHistory(const Clip &clip);
// Whether a trigger text is a valid trigger.
bool isValidTrigger(QStringView trigger);
// The identifiers of every history clip.
QSet<QUuid> historyClipIDs(const ClipList &clips);
// Whether any clip counts as history (stops at the first).
bool hasHistory(const ClipList &clips);
// The "Clear history?" confirmation for the history clips of the library, or none when there
// are none. It is marked `historyOnly`, so its confirmation deletes only what still counts as
// history then.
std::optional<LibraryDeletion> clearHistoryDeletion(const ClipList &clips);
// The "Delete every clip?" confirmation, or none for an empty library.
std::optional<LibraryDeletion> clearAllDeletion(const ClipList &clips);
// The identifiers a confirmed deletion removes now: its `ids`, less, for a history-only
// deletion, every clip that was kept meanwhile (favourited, pinned, filed, given a trigger or
// a shortcut) or is gone.
QSet<QUuid> confirmedIDs(const LibraryDeletion &deletion, const ClipStore &store);

} // namespace ClipHistory

} // namespace ondrel
