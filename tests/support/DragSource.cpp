// A second X11 client that drags data onto a point of the screen, for the drop tests.
//   <x> <y> <type> <size>
// Shows a small window, presses the pointer on it through XTest, starts a drag of `size`
// bytes of the selection pattern as `type`, moves the pointer to the root position x, y in
// steps and releases it there. Prints "ready" once the window is up and "dropped <action>"
// (the Qt::DropAction the drag ended with) when the drag is over, and "finished <accepted>
// <action>" (1 or 0, "copy" or "none") when the target says it has finished with the drop;
// serves the drag's data until it is killed.
#include "SelectionPattern.h"

#include <QAbstractNativeEventFilter>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t *connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0)
{
    xcb_test_fake_input(connection(), type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root() : XCB_NONE,
                        int16_t(x), int16_t(y), 0);
    xcb_flush(connection());
}

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// Reports the target's XdndFinished message (and leaves it to Qt).
class FinishedReport : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
        if (client->type != m_finished)
            return false;
        const bool copy = client->data.data32[2] == m_copy;
        std::printf("finished %d %s\n", int(client->data.data32[1] & 1), copy ? "copy" : "none");
        std::fflush(stdout);
        return false;
    }

private:
    xcb_atom_t m_finished = atom("XdndFinished");
    xcb_atom_t m_copy = atom("XdndActionCopy");
};

class Source : public QRasterWindow {
public:
    Source(QPoint target, QString type, QByteArray payload)
        : m_target(target), m_type(std::move(type)), m_payload(std::move(payload))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override {}

    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_started || event->button() != Qt::LeftButton)
            return;
        m_started = true;
        const QPoint from = event->globalPosition().toPoint();
        // The pointer travels to the target in steps, rests there a while so that the target
        // can answer, and is released.
        auto *timer = new QTimer(this);
        int step = 0;
        constexpr int steps = 20, rest = 15;
        connect(timer, &QTimer::timeout, this, [this, timer, step, from]() mutable {
            ++step;
            if (step <= steps) {
                const QPoint at = from + (m_target - from) * step / steps;
                fake(XCB_MOTION_NOTIFY, 0, at.x(), at.y());
            } else if (step <= steps + rest) {
                fake(XCB_MOTION_NOTIFY, 0, m_target.x() + (step % 2), m_target.y());
            } else {
                timer->stop();
                fake(XCB_BUTTON_RELEASE, 1);
            }
        });
        timer->start(30);
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setData(m_type, m_payload);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QPoint m_target;
    QString m_type;
    QByteArray m_payload;
    bool m_started = false;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return 2;
    FinishedReport report;
    app.installNativeEventFilter(&report);
    const QPoint target(args[0].toInt(), args[1].toInt());
    Source window(target, args[2], ondrel::test::selectionPattern(0, args[3].toLongLong()));
    window.setFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 80, 80);
    window.show();
    auto *waiting = new QTimer(&app);
    QObject::connect(waiting, &QTimer::timeout, &app, [waiting, &window] {
        if (!window.isExposed())
            return;
        waiting->stop();
        std::printf("ready\n");
        std::fflush(stdout);
        fake(XCB_MOTION_NOTIFY, 0, 40, 40);
        fake(XCB_BUTTON_PRESS, 1);
    });
    waiting->start(20);
    return app.exec();
}
