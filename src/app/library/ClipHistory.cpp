/*
 * Decides which clips count as history and prepares the two bulk deletions. isHistory() is the
 * single test behind the id set, the quick check and the later confirmation. A deletion is first
 * described with its ids and texts, then passed through confirmedIDs() once the user agrees,
 * because the library may have changed in between.
 */
#include "ClipHistory.h"

#include "LibraryWindowState.h"
#include "store/ClipStore.h"

#include <algorithm>

namespace ondrel::ClipHistory {

bool isValidTrigger(QStringView trigger)
{
    // The length counts the semicolon, so ";a" passes and ";" alone fails. Testing the size first
    // also keeps front() off an empty view.
    if (trigger.size() < 2 || trigger.size() > 49 || trigger.front() != u';')
        return false;
    for (const QChar c : trigger.mid(1)) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges because QChar's letter test would also accept characters
        // such as "é".
        const bool word = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!word)
            return false;
    }
    return true;
}

bool isHistory(const Clip &clip)
{
    // An invalid trigger or a disabled shortcut does not keep a clip: one whose trigger is just
    // ";" is still history.
    return !clip.favorite && !clip.pinned && !clip.collectionID && !isValidTrigger(clip.trigger)
           && (!clip.customShortcut || !clip.customShortcut->enabled);
}

QSet<QUuid> historyClipIDs(const ClipList &clips)
{
    QSet<QUuid> ids;
    for (const Clip &clip : clips)
        if (isHistory(clip))
            ids.insert(clip.id);
    return ids;
}

bool hasHistory(const ClipList &clips)
{
    return std::any_of(clips.begin(), clips.end(), [](const Clip &clip) { return isHistory(clip); });
}

std::optional<LibraryDeletion> clearHistoryDeletion(const ClipList &clips)
{
    QSet<QUuid> ids = historyClipIDs(clips);
    if (ids.isEmpty())
        return std::nullopt;
    LibraryDeletion deletion;
    // The count is read here, before the set is moved into the deletion below.
    deletion.message = QStringLiteral("Deletes %1 clips. Favorites, pins, collections and reusable snippets stay saved. "
                                      "You can undo this in the library.")
                           .arg(ids.size());
    deletion.ids = std::move(ids);
    deletion.title = QStringLiteral("Clear history?");
    deletion.historyOnly = true;
    return deletion;
}

std::optional<LibraryDeletion> clearAllDeletion(const ClipList &clips)
{
    if (clips.isEmpty())
        return std::nullopt;
    LibraryDeletion deletion;
    deletion.ids.reserve(clips.size());
    for (const Clip &clip : clips)
        deletion.ids.insert(clip.id);
    deletion.title = QStringLiteral("Delete every clip?");
    deletion.message = QStringLiteral("Deletes all %1 clips, including favorites, pins and snippets. You can undo this in "
                                      "the library.")
                           .arg(clips.size());
    return deletion;
}

QSet<QUuid> confirmedIDs(const LibraryDeletion &deletion, const ClipStore &store)
{
    // Other deletions return their ids as recorded, without looking them up in the store.
    if (!deletion.historyOnly)
        return deletion.ids;
    QSet<QUuid> ids;
    // Starts from the recorded ids, so the result can shrink but never grow: a clip that became
    // history after the dialog opened is not deleted.
    for (const QUuid &id : deletion.ids) {
        const Clip *clip = store.clip(id);
        if (clip && isHistory(*clip))
            ids.insert(id);
    }
    return ids;
}

} // namespace ondrel::ClipHistory
