/*
 * Keeps the slots of a session in the order they were reserved: reserve appends an open slot and
 * hands out its ticket, and complete later fills or drops that slot, in whatever order the saves
 * finish.
 */
#include "CaptureSession.h"

#include "util/Uuid.h"

#include <QSet>

namespace ondrel {

int CaptureSession::pending() const
{
    int n = 0;
    for (const Slot &s : slotList)
        n += s.clipID ? 0 : 1;
    return n;
}

QList<QUuid> CaptureSession::clipIDs() const
{
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const Slot &s : slotList) {
        if (s.clipID && !seen.contains(*s.clipID)) {
            seen.insert(*s.clipID);
            ids.append(*s.clipID);
        }
    }
    return ids;
}

std::optional<QUuid> CaptureSession::reserve()
{
    if (slotList.size() >= kMaxSlots)
        return std::nullopt;
    Slot slot;
    slot.ticket = newUuid();
    slotList.append(slot);
    return slot.ticket;
}

bool CaptureSession::complete(const QUuid &ticket, const std::optional<QUuid> &clipID)
{
    for (qsizetype i = 0; i < slotList.size(); ++i) {
        if (slotList[i].ticket != ticket)
            continue;
        if (slotList[i].clipID)
            return false;
        // Without a clip the slot goes away entirely, which frees its place under kMaxSlots for
        // another reserve.
        if (clipID)
            slotList[i].clipID = clipID;
        else
            slotList.removeAt(i);
        return true;
    }
    return false;
}

} // namespace ondrel
