#pragma once

#include <QObject>
#include <QPoint>

namespace ondrel::platform {

// Watches the pointer over the whole desktop, including the windows of other applications.
// Positions are in the same coordinates as QCursor::pos(). Signals come on the main thread.
class PointerMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop lets an application watch the pointer this way.
    virtual bool isAvailable() const = 0;

    // Whether moves are watched (presses always are). Watching moves wakes the application at
    // every move anywhere on the desktop, so its owner turns it on only while it wants them.
    // On when the monitor is made.
    virtual void setWatchingMoves(bool on) = 0;

signals:
    // The pointer moved (with or without a button held); several moves between two turns of
    // the event loop may come as one.
    void moved(QPoint position);
    // A button went down outside this application's own windows.
    void pressed(QPoint position, Qt::MouseButton button);
};

} // namespace ondrel::platform
