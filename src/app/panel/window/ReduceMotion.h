#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace ondrel {

// Whether the desktop asks for less motion: GNOME's org.gnome.desktop.interface
// enable-animations set to false, read through the settings portal. The question is asked
// without blocking and bounded; until it is answered, and without a portal, animations are on.
// A later change of the setting is followed.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    // The one instance of the application; the first call asks the portal.
    static ReduceMotion &instance();

    // An instance asking on `bus` (tests use their own).
    explicit ReduceMotion(const QDBusConnection &bus, QObject *parent = nullptr);

    bool isOn() const { return m_on; }
    // Whether the portal has answered (or failed to).
    bool isSettled() const { return m_settled; }

signals:
    void changed(bool on);
    void settled();

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void ask(const QString &method);
    void set(const QVariant &value);

    QDBusConnection m_bus;
    bool m_on = false;
    bool m_settled = false;
};

} // namespace ondrel
