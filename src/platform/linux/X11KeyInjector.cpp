#include "X11KeyInjectorPrivate.h"

#include "Platform.h"

#include <QGuiApplication>

#include <xcb/xtest.h>

namespace ondrel::platform {

X11KeyInjector::X11KeyInjector(QObject *parent)
    : KeyInjector(parent)
    , m_x(std::make_unique<X11>())
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = app ? app->connection() : nullptr;
    if (!connection || !isX11Session())
        return;
    m_x->connection = connection;
    m_x->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_x->symbols = xcb_key_symbols_alloc(connection);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection, &xcb_test_id);
    m_x->xtest = ext && ext->present;
}

X11KeyInjector::~X11KeyInjector() = default;

bool X11KeyInjector::isAvailable() const
{
    return m_x->connection && m_x->xtest;
}

bool X11KeyInjector::sendCombination(const KeyCombination &)
{
    return false; // filled in with the paste
}

} // namespace ondrel::platform
