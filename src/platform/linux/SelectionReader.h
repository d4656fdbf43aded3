#pragma once

#include "pasteboard/PasteboardRead.h"

#include <QByteArray>
#include <QList>

#include <chrono>

namespace ondrel::platform::SelectionReader {

// How long a read waits: for the owner's answer (and for each piece of an incremental
// transfer), and for the whole transfer.
struct Deadlines {
    std::chrono::milliseconds answer{2000};
    std::chrono::milliseconds transfer{20000};
};

// The targets the CLIPBOARD owner offers, as atom names in its order.
struct Targets {
    PasteboardRead::Status status = PasteboardRead::Status::none;
    QList<QByteArray> names;
};

// Reads of the X11 CLIPBOARD selection, each on a private connection to `display` (empty: the
// DISPLAY variable) with a private window that receives the data. They block their thread (a
// worker's, never the main thread) until the owner has answered or a deadline has passed.
//
// The owner states the size of plain transfers before they are read and a lower bound of
// incremental (INCR) ones: data above maxBytes is refused without reading it; an incremental
// transfer that grows past maxBytes is broken off at maxBytes + 1 bytes.
PasteboardRead read(const QByteArray &display, const QByteArray &target, qsizetype maxBytes,
                    const Deadlines &deadlines);

// The TARGETS list, at most kMaxTargets of them.
inline constexpr qsizetype kMaxTargets = 1024;
Targets targets(const QByteArray &display, const Deadlines &deadlines);

} // namespace ondrel::platform::SelectionReader
