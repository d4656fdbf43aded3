/*
 * Watches X client messages ahead of Qt and turns a drop from another client into a bounded read
 * on a pool thread. An enter message leaves the source window and its types in m_entered. A leave
 * from that source clears them, and a drop consumes them, so a drop with no matching enter stays
 * with Qt. The worker gets a copy of all it needs and shares no state with the filter. Its result
 * returns through a future watcher to this object's thread, where the handler runs before the
 * source is told the outcome.
 */
#include "XdndDropReader.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace ondrel::platform {

namespace {

using Status = PasteboardRead::Status;

// The most types a drag source's XdndTypeList is read for.
constexpr qsizetype kMaxOfferedTypes = 256;

// Workers for drop reads: each waits for another application, at most for its deadlines.
QThreadPool *dropReadPool()
{
    static QThreadPool *pool = [] {
        // Deleting a QThreadPool waits for its running jobs, so a pool destroyed at exit would
        // hold the process up behind a slow source.
        auto *p = new QThreadPool; // lives until exit; workers end with their deadlines
        // A third drop queues until one of two running reads ends. The wait does not use up its
        // transfer time, because readDrop starts that timer on the worker.
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

xcb_connection_t *qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Everything a drop read needs, copied for the worker.
struct DropRequest {
    QByteArray display;
    quint32 source = 0;
    quint32 time = 0;
    XdndDropReader::EnterTypes types;
    QList<XdndDropReader::Format> formats;
    SelectionReader::Deadlines deadlines;
};

XdndDropReader::Drop readDrop(const DropRequest &request)
{
    const SelectionReader::Connection connection(request.display);
    QList<quint32> atoms = request.types.atoms;
    // The property sits on the source's window, so fetching it means another request to the X
    // server; doing it here keeps that wait off the main thread.
    if (request.types.inTypeList)
        atoms = connection.atomList(request.source, QByteArrayLiteral("XdndTypeList"), kMaxOfferedTypes);
    const QList<QByteArray> offered = connection.atomNames(atoms);
    // One timer spans all formats, so a source offering many cannot stretch the read. With a
    // transfer limit of 10000 ms and 4000 ms spent on the first format, the second gets 6000 ms.
    const QDeadlineTimer whole(request.deadlines.transfer);
    const SelectionReader::Selection selection{QByteArrayLiteral("XdndSelection"), request.time};
    return XdndDropReader::readFormats(request.formats, offered, [&](const QByteArray &target, qsizetype maxBytes) {
        const qint64 remaining = whole.remainingTime();
        if (remaining == 0)
            return PasteboardRead::withStatus(Status::timedOut);
        SelectionReader::Deadlines deadlines = request.deadlines;
        deadlines.transfer = std::chrono::milliseconds(remaining);
        return connection.read(selection, target, maxBytes, deadlines);
    });
}

} // namespace

XdndDropReader::XdndDropReader(QList<Format> formats, Handler handler, QObject *parent)
    : ForeignDropReader(parent), m_formats(std::move(formats)), m_handler(std::move(handler))
{
    xcb_connection_t *c = qtConnection();
    // Returning here leaves m_active false, which turns nativeEventFilter into a pass-through.
    if (!c)
        return;
    const char *names[] = {"XdndEnter", "XdndLeave", "XdndDrop", "XdndFinished", "XdndActionCopy"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    // All requests go out before any reply is awaited, so the five names cost about one round trip
    // instead of five.
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
    quint32 atoms[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : quint32(XCB_ATOM_NONE);
        std::free(reply);
    }
    // Positional: the order of names must match the field order of Atoms.
    m_atoms = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};
    const xcb_setup_t *setup = xcb_get_setup(c);
    m_idBase = setup->resource_id_base;
    m_idMask = setup->resource_id_mask;
    // A single atom that could not be interned keeps the filter off, since a zero atom could not
    // be told from a missing one.
    m_active = std::find(std::begin(atoms), std::end(atoms), quint32(XCB_ATOM_NONE)) == std::end(atoms);
}

XdndDropReader::~XdndDropReader() = default;

XdndDropReader::EnterTypes XdndDropReader::enterTypes(const quint32 (&data)[5])
{
    EnterTypes types;
    // Bit 0 of the second field is the flag. Fields {source, 0x05000000, 301, 0, 302} give atoms
    // 301 and 302; with 0x05000001 the list stays empty and inTypeList is set.
    types.inTypeList = (data[1] & 1u) != 0;
    if (types.inTypeList)
        return types;
    for (int i = 2; i < 5; ++i) {
        if (data[i] != XCB_ATOM_NONE)
            types.atoms.append(data[i]);
    }
    return types;
}

QByteArray XdndDropReader::targetOf(const QString &type, const QList<QByteArray> &offered)
{
    const QByteArray name = type.toLatin1();
    // An exact match wins over the looser matching below, wherever it stands in the offered list.
    if (offered.contains(name))
        return name;
    if (type.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0) {
        // Here the source's order decides: offered UTF8_STRING and then text/plain;charset=UTF-8,
        // a request for the lower-case name yields UTF8_STRING.
        for (const QByteArray &target : offered) {
            if (target == "UTF8_STRING" || target.compare(name, Qt::CaseInsensitive) == 0)
                return target;
        }
    }
    return {};
}

XdndDropReader::Drop XdndDropReader::readFormats(const QList<Format> &formats, const QList<QByteArray> &offered,
                                                 const Read &read)
{
    Drop drop;
    for (const Format &format : formats) {
        const QByteArray target = targetOf(format.type, offered);
        if (target.isEmpty())
            continue;
        PasteboardRead got = read(target, format.maxBytes);
        if (got.status == Status::tooLarge) {
            // Formats read earlier stay in drop.data, so a drop can carry both data and a refused
            // type.
            drop.refused = format.type;
            break;
        }
        // A source that stops answering, or breaks a transfer off, is not asked again.
        if (got.status == Status::timedOut || got.status == Status::failed)
            break;
        if (!got.hasData())
            continue;
        // Must run before the bytes are moved out on the next line. A format without a settles
        // function ends the reads with its first data.
        const bool settled = !format.settles || format.settles(got.bytes);
        drop.data.append({format.type, std::move(got.bytes)});
        if (settled)
            break;
    }
    return drop;
}

bool XdndDropReader::fromThisClient(quint32 window) const
{
    // An X client's window ids share its base and differ only in the mask bits. With base
    // 0x04600000 and mask 0x001fffff, window 0x04600007 is ours and 0x04800007 is not.
    return (window & ~m_idMask) == m_idBase;
}

// Returns false on every path, so Qt still sees each event; a drop is taken over by rewriting the
// message in place.
bool XdndDropReader::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_active || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent, as XDND messages are: 161
    // masked with 0x7f is 33, the client message type.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
    if (client->format != 32)
        return false;
    const quint32 source = client->data.data32[0];
    if (client->type == m_atoms.enter) {
        if (fromThisClient(source)) {
            // Forgets an earlier foreign drag, so its types cannot be used for this one.
            m_entered.reset();
            return false;
        }
        quint32 fields[5];
        std::copy_n(client->data.data32, 5, fields);
        m_entered = Entered{source, enterTypes(fields)};
    } else if (client->type == m_atoms.leave) {
        if (m_entered && m_entered->source == source)
            m_entered.reset();
    } else if (client->type == m_atoms.drop) {
        if (!m_entered || m_entered->source != source || fromThisClient(source))
            return false;
        const Entered entered = *m_entered;
        m_entered.reset();
        // Has to be read before the fields after the source are zeroed below.
        const quint32 time = client->data.data32[2];
        // Qt takes the rest of the message as the drag leaving: it tells the drop targets and
        // forgets the drag without asking the source for anything.
        client->type = m_atoms.leave;
        std::fill_n(client->data.data32 + 1, 4, 0u);
        startReading(client->window, entered, time);
    }
    return false;
}

void XdndDropReader::startReading(quint32 target, const Entered &entered, quint32 time)
{
    // The formats and deadlines are copied, so a later setDeadlines affects only drops still to
    // come.
    DropRequest request{qgetenv("DISPLAY"), entered.source, time, entered.types, m_formats, m_deadlines};
    auto *watcher = new QFutureWatcher<Drop>(this);
    const quint32 source = entered.source;
    connect(watcher, &QFutureWatcher<Drop>::finished, this, [this, watcher, target, source] {
        watcher->deleteLater();
        const Drop drop = watcher->result();
        // The handler may delete this object; after it returns, members are touched only if this
        // pointer still holds.
        const QPointer<XdndDropReader> self(this);
        const bool accepted = m_handler && m_handler(drop);
        if (!self)
            return;
        finish(target, source, accepted);
        emit dropHandled(accepted);
    });
    // The future is set after connecting, so even a read that ends at once reaches the finished
    // slot.
    watcher->setFuture(QtConcurrent::run(dropReadPool(), [request = std::move(request)] { return readDrop(request); }));
}

void XdndDropReader::finish(quint32 target, quint32 source, bool accepted)
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return;
    // Zeroed because xcb_send_event copies a full 32-byte event, including the fields not set
    // here.
    xcb_client_message_event_t finished{};
    finished.response_type = XCB_CLIENT_MESSAGE;
    finished.format = 32;
    finished.window = source;
    finished.type = m_atoms.finished;
    finished.data.data32[0] = target;
    finished.data.data32[1] = accepted ? 1 : 0;
    finished.data.data32[2] = accepted ? m_atoms.actionCopy : quint32(XCB_ATOM_NONE);
    xcb_send_event(c, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&finished));
    // Without the flush the message could sit in xcb's output buffer while the source keeps
    // waiting for it.
    xcb_flush(c);
}

} // namespace ondrel::platform
