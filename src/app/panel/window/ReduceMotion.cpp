/*
 * Keeps a flag that is the inverse of the desktop's enable-animations setting. The constructor
 * subscribes to the portal's change signal before asking for the present value, so a change in
 * between is not missed. The reply and later signals both end in set(), which emits changed() only
 * when the flag really differs. The first question settles the object whatever its result.
 */
#include "ReduceMotion.h"

#include "ui/Appearance.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace ondrel {

namespace {

const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

} // namespace

ReduceMotion &ReduceMotion::instance()
{
    // The application object owns the instance. The pointer goes null when the instance is deleted
    // with it, so a later call makes a new one instead of returning a dangling reference.
    static QPointer<ReduceMotion> shared;
    if (!shared)
        shared = new ReduceMotion(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *shared;
}

ReduceMotion::ReduceMotion(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        // Settled without the signal: nobody can be connected yet, so callers must test
        // isSettled() before waiting for settled().
        m_settled = true;
        return;
    }
    // The slot's argument type must be known by name before the signal can be connected.
    qRegisterMetaType<QDBusVariant>();
    // Any sender: the portal's name may change owner while we run.
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                  QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    ask(QStringLiteral("ReadOne"));
}

void ReduceMotion::ask(const QString &method)
{
    const QDBusMessage request = ui::Appearance::portalSettingRequest(kGroup, kKey, method);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request, ui::Appearance::kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // Newer portals answer ReadOne; older ones only know Read.
        if (reply.type() == QDBusMessage::ErrorMessage && method == QLatin1String("ReadOne")
            && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            // Still unsettled here; the second call carries "Read", so the retry cannot repeat.
            ask(QStringLiteral("Read"));
            return;
        }
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            set(reply.arguments().first());
        // Errors, timeouts and empty replies get here too, with m_on as it was. After a usable
        // reply, changed() comes before settled().
        m_settled = true;
        emit settled();
    });
}

void ReduceMotion::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == kGroup && key == kKey)
        set(QVariant::fromValue(value));
}

void ReduceMotion::set(const QVariant &answer)
{
    const QVariant value = ui::Appearance::portalSettingValue(answer);
    // An answer that is not a bool leaves the last known state alone.
    if (value.userType() != QMetaType::Bool)
        return;
    const bool on = !value.toBool();
    if (on == m_on)
        return;
    m_on = on;
    emit changed(on);
}

} // namespace ondrel
