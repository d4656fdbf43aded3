/*
 * Gives feedback for newly saved clips and runs the permission request behind the notification
 * switch. Both notification paths are coroutines that can outlive this object, so they are static,
 * hold a guarded pointer and check it again after each wait. A generation id ties each permission
 * request to the switch that started it.
 */
#include "CaptureFeedback.h"

#include "CaptureSound.h"
#include "ErrorText.h"
#include "Notifications.h"
#include "util/Uuid.h"

namespace ondrel {

CaptureFeedback::CaptureFeedback(ClipStore &store, platform::Notifications *notifications,
                                 platform::CaptureSound *sound, bool privatePasteboard, QObject *parent)
    : QObject(parent), m_store(store), m_notifications(notifications), m_sound(sound),
      m_privatePasteboard(privatePasteboard), m_generation(newUuid())
{
}

void CaptureFeedback::captured(const ClipStore::InsertResult &result)
{
    if (result.id && !result.deduplicated)
        captured(*result.id, {}, result.stored());
}

void CaptureFeedback::captured(const QUuid &id, const QSet<QUuid> &previous, bool saved)
{
    if (previous.contains(id) || !saved || m_store.needsRecovery())
        return;
    const Clip *clip = m_store.clip(id);
    if (!clip || m_remembered.contains(id))
        return;
    m_remembered.insert(id);
    m_order.push_back(id);
    // The set answers lookups and the queue gives the age, so both must change together. The 257th
    // clip pushes out the oldest one.
    while (qsizetype(m_order.size()) > kMemory) {
        m_remembered.remove(m_order.front());
        m_order.pop_front();
    }
    // Emitted before the private clipboard check, so listeners hear of the clip even when no sound
    // or notification follows.
    emit given(clip->kind);
    if (m_privatePasteboard)
        return;
    const Preferences &p = m_store.snapshot().preferences;
    if (p.captureSound && m_sound)
        m_sound->play();
    if (p.captureNotifications && m_notifications)
        postNotification(QPointer<CaptureFeedback>(this)); // runs on by itself
}

QCoro::Task<void> CaptureFeedback::postNotification(QPointer<CaptureFeedback> self)
{
    QPointer<platform::Notifications> notifications = self->m_notifications;
    bool authorised = false;
    try {
        QCoro::Task<bool> asking = notifications->isAuthorised();
        authorised = co_await asking;
    } catch (...) {
        co_return; // not authorised as far as we can tell: no notification, no message
    }
    // The user may have turned the setting off, or the objects may have gone, while the answer was
    // awaited.
    if (!authorised || !self || !notifications || !self->m_store.snapshot().preferences.captureNotifications)
        co_return;
    notifications->post({kNotificationIdentifier, kNotificationTitle, kNotificationBody});
}

bool CaptureFeedback::stillWanted(const QUuid &generation) const
{
    return m_generation == generation && m_notificationsRequested;
}

// A new generation is set before anything else, so a pending request fails stillWanted() when its
// answer arrives. Switching on, off and on again leaves just the last request able to change the
// setting.
std::optional<QCoro::Task<void>> CaptureFeedback::setNotifications(bool enabled)
{
    const QUuid generation = newUuid();
    m_generation = generation;
    m_notificationsRequested = enabled && !m_privatePasteboard;
    m_store.updatePreferences([](Preferences &p) { p.captureNotifications = false; });
    if (!m_notificationsRequested)
        return std::nullopt;
    return requestPermission(QPointer<CaptureFeedback>(this), generation);
}

QCoro::Task<void> CaptureFeedback::requestPermission(QPointer<CaptureFeedback> self, QUuid generation)
{
    if (!self || !self->stillWanted(generation) || !self->m_notifications)
        co_return;
    std::optional<bool> granted;
    QString failure;
    try {
        QCoro::Task<bool> asking = self->m_notifications->requestAuthorisation();
        granted = co_await asking;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Has to come before the store is touched: the store is reached through self, and an outdated
    // answer must not overwrite a newer choice.
    if (!self || !self->stillWanted(generation))
        co_return;
    ClipStore &store = self->m_store;
    // Empty means the request threw, which is reported as an error. A plain refusal is a value of
    // false and gets the toast below.
    if (!granted) {
        store.setError(QStringLiteral("Notification permission couldn’t be checked. ") + failure);
        co_return;
    }
    const bool on = *granted;
    store.updatePreferences([on](Preferences &p) { p.captureNotifications = on; });
    if (!on)
        store.setToast(QStringLiteral("Enable Ondrel in system settings → Notifications to show capture alerts"));
}

} // namespace ondrel
