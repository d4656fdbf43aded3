#pragma once

#include "HotKeys.h"
#include "model/Models.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace ondrel {

// The application's hot keys for the whole desktop. `configure` turns the complete list of
// shortcuts that should work now into grabs of the registrar: each shortcut identifier keeps one
// number for the whole run; a new list touches only what changed (an unchanged shortcut stays
// grabbed, a removed or changed one is released, a new one grabbed); every shortcut that cannot
// be used is answered by its identifier. A press of a grabbed combination runs the action that
// the latest `configure` handed in, with the shortcut's identifier.
//
// Main thread only. The registrar is not owned and must outlive the service.
class KeyboardService : public QObject {
    Q_OBJECT
public:
    // Shown once per run when the desktop session gives no hot keys at all.
    static inline const QString kUnavailable =
        QStringLiteral("Global shortcuts are not available in a Wayland session.");

    struct Registration {
        Shortcut shortcut;
        quint32 id = 0;
        std::function<void()> cancel;
    };

    explicit KeyboardService(platform::HotKeyRegistrar &registrar, QObject *parent = nullptr);
    // Releases every remaining grab.
    ~KeyboardService() override;

    // Registers exactly the enabled shortcuts of `shortcuts` (an empty list releases every hot
    // key). Answers the identifiers that cannot be used: first those refused as invalid or
    // repeated, in list order, then those the registrar refused, in list order.
    QStringList configure(const QList<Shortcut> &shortcuts, std::function<void(const QString &)> action);

    // Whether an enabled shortcut can be registered at all: a key code up to 127 that this
    // desktop has a key for, no mask bits but Command, Shift, Option and Control, and at least
    // one of Command, Option and Control.
    static bool isValid(const Shortcut &shortcut);
    // The identifiers that `configure` would refuse as invalid (not as repeated), in list order.
    static QStringList invalidIdentifiers(const QList<Shortcut> &shortcuts);

    // The number a shortcut identifier has been given, if any.
    std::optional<quint32> numberOf(const QString &id) const;
    const QHash<QString, Registration> &registrations() const { return m_registrations; }

    // The unavailability notice (kUnavailable) the first time a non-empty list met a session
    // without hot keys; none before and ever after.
    std::optional<QString> takeUnavailableNotice();

private:
    void pressed(quint32 id);

    platform::HotKeyRegistrar &m_registrar;
    QHash<quint32, std::function<void()>> m_actions;
    QHash<QString, Registration> m_registrations;
    QHash<QString, quint32> m_stableIDs;
    quint32 m_nextID = 1;
    enum class Notice { none, due, given } m_notice = Notice::none;
};

} // namespace ondrel
