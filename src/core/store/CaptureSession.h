#pragma once

#include <QList>
#include <QUuid>

#include <optional>

namespace ondrel {

// A running Multi-Clip session: places reserved in copy order, each filled with the saved
// clip's identifier when its (possibly slow) save is done. Kept in memory only.
struct CaptureSession {
    static constexpr int kMaxSlots = 20;

    struct Slot {
        QUuid ticket;
        std::optional<QUuid> clipID;
        friend bool operator==(const Slot &, const Slot &) = default;
    };

    // (Qt reserves the word "slots" as a macro, hence the longer name.)
    QList<Slot> slotList;

    // Slots whose save is still running.
    int pending() const;
    // Identifiers of the filled slots in slot order, each only at its first occurrence.
    QList<QUuid> clipIDs() const;

    // A new ticket, or none when the session is full.
    std::optional<QUuid> reserve();
    // Fills the ticket's slot, or removes it when nothing was saved. False when the ticket
    // has no open slot (unknown, or already completed).
    bool complete(const QUuid &ticket, const std::optional<QUuid> &clipID);

    friend bool operator==(const CaptureSession &, const CaptureSession &) = default;
};

} // namespace ondrel
