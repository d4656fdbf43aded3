#pragma once

#include "pasteboard/PasteboardRead.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>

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

// The selection a read converts and the time it names: the CLIPBOARD now, or the selection of
// a drag at the time of its drop (XdndSelection and the drop's timestamp).
struct Selection {
    QByteArray name = QByteArrayLiteral("CLIPBOARD");
    quint32 time = 0; // 0: the current time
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

class Session;

// One private connection for a series of reads (the types of a drop), each bounded as `read`
// is. Blocks its thread like `read`; used by one thread at a time.
class Connection {
public:
    explicit Connection(const QByteArray &display);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    PasteboardRead read(const Selection &selection, const QByteArray &target, qsizetype maxBytes,
                        const Deadlines &deadlines) const;

    // The names of these atoms, in their order; an unknown atom gives an empty name.
    QList<QByteArray> atomNames(const QList<quint32> &atoms) const;

    // A property of atoms on another client's window (a drag source's type list), at most
    // maxItems of them; none when the window or the property is gone or holds something else.
    QList<quint32> atomList(quint32 window, const QByteArray &property, qsizetype maxItems) const;

private:
    std::unique_ptr<Session> m_session;
};

} // namespace ondrel::platform::SelectionReader
