#include "SelectionReader.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <poll.h>

namespace ondrel::platform::SelectionReader {

namespace {

using Status = PasteboardRead::Status;

// Largest piece of a property read in one request (bytes; a multiple of 4).
constexpr uint32_t kPieceBytes = 1u << 20;
// Most room set aside at once for an incremental transfer.
constexpr qint64 kReserveBytes = qint64(16) << 20;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

} // namespace

// One private connection and an input-only window that takes the transferred data. Closing
// the connection destroys the window, which ends an owner's incremental transfer on its side.
class Session {
public:
    explicit Session(const QByteArray &display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return;
        const xcb_screen_t *screen = screens.data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    }
    ~Session()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ok() const { return m_window != 0 && !xcb_connection_has_error(m_connection); }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t window() const { return m_window; }

    // The atoms of these names, in their order (none for an error).
    QList<xcb_atom_t> atoms(const QList<QByteArray> &names) const
    {
        QList<xcb_intern_atom_cookie_t> cookies;
        for (const QByteArray &name : names)
            cookies.append(xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()));
        QList<xcb_atom_t> atoms;
        for (const xcb_intern_atom_cookie_t &cookie : cookies) {
            Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
            atoms.append(reply ? reply->atom : XCB_ATOM_NONE);
        }
        return atoms;
    }

    // The next event that `wanted` accepts, or none when the deadline passed (or the connection
    // broke; ok() tells which).
    template <typename Wanted>
    Owned<xcb_generic_event_t> waitFor(const QDeadlineTimer &deadline, Wanted wanted) const
    {
        xcb_flush(m_connection);
        while (true) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                Owned<xcb_generic_event_t> owned(event);
                if (wanted(owned.get()))
                    return owned;
            }
            if (xcb_connection_has_error(m_connection))
                return nullptr;
            const qint64 remaining = deadline.remainingTime();
            if (remaining == 0)
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<qint64>(remaining, 1000)));
        }
    }

    // The type and size in bytes of a property, without reading it. Type none: no property.
    struct Size {
        xcb_atom_t type = XCB_ATOM_NONE;
        qint64 bytes = 0;
    };
    std::optional<Size> size(xcb_atom_t property) const
    {
        Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (!reply)
            return std::nullopt;
        return Size{reply->type, qint64(reply->bytes_after)};
    }

    // Appends at most `limit` bytes of the property to `out`, in pieces. False on an error.
    bool readInto(xcb_atom_t property, qint64 limit, QByteArray &out) const
    {
        qint64 offset = 0;
        while (offset < limit) {
            const qint64 want = std::min<qint64>(kPieceBytes, limit - offset);
            const uint32_t units = uint32_t((want + 3) / 4);
            Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, uint32_t(offset / 4),
                                 units),
                nullptr));
            if (!reply)
                return false;
            const qint64 got = qint64(xcb_get_property_value_length(reply.get())) * (reply->format / 8);
            const qint64 kept = std::min(got, limit - offset);
            out.append(static_cast<const char *>(xcb_get_property_value(reply.get())), kept);
            offset += kept;
            if (reply->bytes_after == 0 || got == 0)
                break;
        }
        return true;
    }

    // The names of atoms, in their order; an unknown one gives an empty name.
    QList<QByteArray> names(const QList<xcb_atom_t> &atoms) const
    {
        QList<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(atoms.size());
        for (const xcb_atom_t atom : atoms)
            cookies.append(xcb_get_atom_name(m_connection, atom));
        QList<QByteArray> out;
        out.reserve(atoms.size());
        for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
            Owned<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
            out.append(reply ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                             : QByteArray());
        }
        return out;
    }

    void remove(xcb_atom_t property) const
    {
        xcb_delete_property(m_connection, m_window, property);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

namespace {

// A failure after the connection broke, a time-out otherwise.
Status notAnswered(const Session &session)
{
    return session.ok() ? Status::timedOut : Status::failed;
}

qint64 remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.remainingTime();
}

PasteboardRead readWith(const Session &session, const Selection &selection, const QByteArray &target,
                        qsizetype maxBytes, const Deadlines &deadlines)
{
    const QDeadlineTimer transfer(deadlines.transfer);
    const auto nextAnswer = [&] {
        return QDeadlineTimer(std::min<qint64>(deadlines.answer.count(), remainingMs(transfer)));
    };
    if (!session.ok())
        return PasteboardRead::withStatus(Status::failed);
    const QList<xcb_atom_t> atoms =
        session.atoms({selection.name, target, QByteArrayLiteral("INCR"),
                       QByteArrayLiteral("ONDREL_SELECTION_DATA")});
    if (atoms.contains(XCB_ATOM_NONE))
        return PasteboardRead::withStatus(Status::failed);
    const xcb_atom_t selectionAtom = atoms[0], targetAtom = atoms[1], incr = atoms[2], property = atoms[3];
    xcb_connection_t *c = session.connection();
    const xcb_window_t window = session.window();

    xcb_convert_selection(c, window, selectionAtom, targetAtom, property,
                          selection.time ? xcb_timestamp_t(selection.time) : xcb_timestamp_t(XCB_CURRENT_TIME));
    const auto notified = session.waitFor(nextAnswer(), [&](xcb_generic_event_t *event) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        return notify->requestor == window && notify->selection == selectionAtom;
    });
    if (!notified)
        return PasteboardRead::withStatus(notAnswered(session));
    if (reinterpret_cast<xcb_selection_notify_event_t *>(notified.get())->property == XCB_ATOM_NONE)
        return {}; // no owner, or the owner refused the target

    const auto stated = session.size(property);
    if (!stated)
        return PasteboardRead::withStatus(Status::failed);
    if (stated->type == XCB_ATOM_NONE)
        return {};

    if (stated->type != incr) {
        // The whole data is in the property: refused unread when it is above the limit.
        if (stated->bytes > maxBytes) {
            session.remove(property);
            return PasteboardRead::withStatus(Status::tooLarge);
        }
        QByteArray bytes;
        bytes.reserve(stated->bytes);
        if (!session.readInto(property, stated->bytes, bytes))
            return PasteboardRead::withStatus(Status::failed);
        session.remove(property);
        return PasteboardRead::of(std::move(bytes), maxBytes);
    }

    // An incremental transfer: the property holds a lower bound of the size; deleting it asks
    // for the first piece, each piece arrives as a new value, and an empty piece ends it.
    QByteArray hint;
    if (!session.readInto(property, 4, hint))
        return PasteboardRead::withStatus(Status::failed);
    quint32 lowerBound = 0;
    if (hint.size() == 4)
        std::memcpy(&lowerBound, hint.constData(), 4);
    if (qint64(lowerBound) > maxBytes)
        return PasteboardRead::withStatus(Status::tooLarge); // closing the connection ends it
    // Room for the stated size, or for the limit when none is stated (up to kReserveBytes), so
    // that growing the buffer does not copy it: pages are taken only as they are written.
    QByteArray bytes;
    bytes.reserve(std::min<qint64>(lowerBound > 0 ? lowerBound : qint64(maxBytes) + 1, kReserveBytes));
    session.remove(property);
    while (true) {
        const auto piece = session.waitFor(nextAnswer(), [&](xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!piece)
            return PasteboardRead::withStatus(notAnswered(session));
        const auto pieceSize = session.size(property);
        if (!pieceSize)
            return PasteboardRead::withStatus(Status::failed);
        if (pieceSize->type == XCB_ATOM_NONE)
            continue;
        if (pieceSize->bytes == 0) {
            session.remove(property);
            return PasteboardRead::of(std::move(bytes), maxBytes);
        }
        // Never more than maxBytes + 1 bytes are held: one byte past the limit settles it.
        const qint64 room = qint64(maxBytes) + 1 - bytes.size();
        if (!session.readInto(property, std::min(pieceSize->bytes, room), bytes))
            return PasteboardRead::withStatus(Status::failed);
        session.remove(property);
        if (bytes.size() > maxBytes)
            return PasteboardRead::withStatus(Status::tooLarge);
    }
}

} // namespace

PasteboardRead read(const QByteArray &display, const QByteArray &target, qsizetype maxBytes,
                    const Deadlines &deadlines)
{
    const Session session(display);
    return readWith(session, Selection(), target, maxBytes, deadlines);
}

Targets targets(const QByteArray &display, const Deadlines &deadlines)
{
    const Session session(display);
    const PasteboardRead list =
        readWith(session, Selection(), QByteArrayLiteral("TARGETS"), kMaxTargets * 4, deadlines);
    Targets out{list.status, {}};
    if (!list.hasData())
        return out;
    QList<xcb_atom_t> atoms(list.bytes.size() / 4);
    // Fewer than four bytes leave the list empty, without storage to copy into.
    if (!atoms.isEmpty())
        std::memcpy(atoms.data(), list.bytes.constData(), atoms.size() * 4);
    for (QByteArray &name : session.names(atoms)) {
        if (!name.isEmpty())
            out.names.append(std::move(name));
    }
    return out;
}

Connection::Connection(const QByteArray &display) : m_session(std::make_unique<Session>(display)) {}

Connection::~Connection() = default;

PasteboardRead Connection::read(const Selection &selection, const QByteArray &target, qsizetype maxBytes,
                                const Deadlines &deadlines) const
{
    return readWith(*m_session, selection, target, maxBytes, deadlines);
}

QList<QByteArray> Connection::atomNames(const QList<quint32> &atoms) const
{
    if (!m_session->ok())
        return QList<QByteArray>(atoms.size());
    return m_session->names(QList<xcb_atom_t>(atoms.cbegin(), atoms.cend()));
}

QList<quint32> Connection::atomList(quint32 window, const QByteArray &property, qsizetype maxItems) const
{
    if (!m_session->ok() || maxItems <= 0)
        return {};
    const QList<xcb_atom_t> atoms = m_session->atoms({property});
    if (atoms.value(0) == XCB_ATOM_NONE)
        return {};
    xcb_connection_t *c = m_session->connection();
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atoms[0], XCB_ATOM_ATOM, 0, uint32_t(std::min<qsizetype>(maxItems, 1 << 20))),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return {};
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The value's length is in bytes: four of them to an atom.
    const qsizetype count = std::min<qsizetype>(xcb_get_property_value_length(reply.get()) / 4, maxItems);
    return QList<quint32>(values, values + count);
}

} // namespace ondrel::platform::SelectionReader
