#pragma once

#include "ForeignDrops.h"
#include "linux/SelectionReader.h"
#include "pasteboard/PasteboardRead.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ondrel::platform {

// Drops from other applications on this process's windows, read within limits and off the
// main thread.
//
// Qt reads the data of a drop from another application itself, whole and on the main thread,
// as soon as a drop target asks for it. Installed as a native event filter, this sees the XDND
// client messages before Qt does. Qt still runs the drag (entering, moving, the targets
// accepting or refusing it), but the drop of a drag whose source window belongs to another
// client is taken over: Qt handles it as the drag leaving the window, so it forgets the drag
// and reads nothing; the offered types are read on a worker (bounded reads of XdndSelection at
// the drop's time, each type with its own limit); the handler gets what was read on the main
// thread; and the source is told the drop finished, accepted (as a copy) only when the handler
// says so.
//
// Drags inside this process never reach the filter: Qt hands them to its own windows without
// X messages. A drop message whose source is one of our windows is left to Qt all the same.
class XdndDropReader : public ForeignDropReader, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using Format = DropFormat;
    using Drop = DropContent;

    // `formats` in the order they are tried. Needs a QGuiApplication on X11 (xcb); elsewhere
    // the filter does nothing.
    XdndDropReader(QList<Format> formats, Handler handler, QObject *parent = nullptr);
    ~XdndDropReader() override;

    void setDeadlines(const SelectionReader::Deadlines &deadlines) { m_deadlines = deadlines; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The parts that do not talk to the X server.

    // The types of an XdndEnter message (its five 32-bit fields): up to three in the message,
    // none when its flag says the source's XdndTypeList property holds them.
    struct EnterTypes {
        QList<quint32> atoms;
        bool inTypeList = false;
    };
    static EnterTypes enterTypes(const quint32 (&data)[5]);

    // The offered target a MIME type is read from, empty when none is offered: the type
    // itself, or for UTF-8 text the X11 UTF8_STRING.
    static QByteArray targetOf(const QString &type, const QList<QByteArray> &offered);

    // Reads the formats the source offers, in order, with `read` (a target and a limit):
    // the first data that settles ends the reads, and so does a type above its limit, a
    // source that does not answer in time and a transfer that breaks off. Types not offered,
    // empty or refused by the source are passed over.
    using Read = std::function<PasteboardRead(const QByteArray &target, qsizetype maxBytes)>;
    static Drop readFormats(const QList<Format> &formats, const QList<QByteArray> &offered, const Read &read);

private:
    struct Entered {
        quint32 source = 0;
        EnterTypes types;
    };
    struct Atoms {
        quint32 enter = 0, leave = 0, drop = 0, finished = 0, actionCopy = 0;
    };

    bool fromThisClient(quint32 window) const;
    void startReading(quint32 target, const Entered &entered, quint32 time);
    void finish(quint32 target, quint32 source, bool accepted);

    QList<Format> m_formats;
    Handler m_handler;
    SelectionReader::Deadlines m_deadlines;
    Atoms m_atoms;
    quint32 m_idBase = 0, m_idMask = 0;
    bool m_active = false;
    std::optional<Entered> m_entered;
};

} // namespace ondrel::platform
