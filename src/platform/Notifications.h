#pragma once

#include "util/Errors.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ondrel::platform {

// One desktop notification. A newer notification with the same identifier replaces the older.
struct Notification {
    QString identifier;
    QString title;
    QString body; // plain text
};

// The notification service could not be asked.
class NotificationError final : public Error {
public:
    explicit NotificationError(QString detail) : m_detail(std::move(detail)) {}
    QString description() const override;
    QString detail() const { return m_detail; }

private:
    QString m_detail;
};

class Notifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether notifications can be shown now. May fail with NotificationError.
    virtual QCoro::Task<bool> isAuthorised() = 0;
    // Asks for permission to show notifications (alerts only) and gives the answer. May fail
    // with NotificationError.
    virtual QCoro::Task<bool> requestAuthorisation() = 0;
    // Shows the notification at once, without sound. Failures are ignored.
    virtual void post(const Notification &notification) = 0;
};

} // namespace ondrel::platform
