#pragma once

#include "model/ClipKind.h"
#include "store/ClipStore.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>

namespace ondrel {

namespace platform {
class CaptureSound;
class Notifications;
} // namespace platform

// The sound and the notification given once per clip saved from outside the library, and the
// notification switch with its permission request. The clips that got feedback are
// remembered, the latest kMemory of them. Main thread.
class CaptureFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMemory = 256;
    static inline const QString kNotificationIdentifier = QStringLiteral("ondrel-capture");
    static inline const QString kNotificationTitle = QStringLiteral("Clip saved");
    static inline const QString kNotificationBody = QStringLiteral("Added to your Ondrel library.");

    // Without notifications or sound there is no such feedback. With a private clipboard no
    // sound or notification is given and the notification switch is not saved.
    CaptureFeedback(ClipStore &store, platform::Notifications *notifications, platform::CaptureSound *sound,
                    bool privatePasteboard, QObject *parent = nullptr);

    // Feedback for a clip saved from outside, once per clip: not for a clip that `previous`
    // already held, nor when the save failed, nor for a clip the library does not hold.
    void captured(const QUuid &id, const QSet<QUuid> &previous, bool saved = true);
    // The same from an insertion's result; a de-duplicated insertion moved a clip the library
    // held before and gets none.
    void captured(const ClipStore::InsertResult &result);

    // Switches capture notifications: the setting goes off at once and on only when permission
    // is granted. The handle of the started permission request, none when none was started;
    // a newer switch makes an older request's answer count for nothing.
    std::optional<QCoro::Task<void>> setNotifications(bool enabled);
    bool notificationsRequested() const { return m_notificationsRequested; }

    // The clips that got feedback lately, the last kMemory of them.
    const QSet<QUuid> &remembered() const { return m_remembered; }

signals:
    // Every clip that gets feedback, with its kind.
    void given(ClipKind kind);

private:
    bool stillWanted(const QUuid &generation) const;
    static QCoro::Task<void> requestPermission(QPointer<CaptureFeedback> self, QUuid generation);
    static QCoro::Task<void> postNotification(QPointer<CaptureFeedback> self);

    ClipStore &m_store;
    QPointer<platform::Notifications> m_notifications;
    platform::CaptureSound *m_sound;
    bool m_privatePasteboard;
    QUuid m_generation;
    bool m_notificationsRequested = false;
    QSet<QUuid> m_remembered;
    std::deque<QUuid> m_order; // m_remembered, oldest first
};

} // namespace ondrel
