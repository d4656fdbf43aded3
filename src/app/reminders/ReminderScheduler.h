#pragma once

#include "ReminderNotifications.h"
#include "model/ClipList.h"
#include "model/Models.h"
#include "util/Date.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel {

// Keeps the pending reminder notifications in line with the reminder fields of the clips.
//
// A clip asks for a reminder with a due date (`reminder`) and/or a return flag
// (`remindOnReturn`). For a clip whose due date was set through the runtime's schedule action
// the scheduler keeps at most one pending notification, named "ondrel-reminder-<clip>-<token>"
// after the clip and a token that is new for every scheduling. Whenever a clip's reminder
// changes or goes away (edited, fired, deleted), its notification is withdrawn.
//
// Notifications are added only on request (`schedule`), or again when the title of a clip with
// an unchanged, future due date changes. Reminders that arrive any other way (import, sync, an
// edit outside the schedule action) only ever withdraw notifications.
//
// Work started by `schedule` and by the clean-up runs later on the main thread and re-checks,
// after every wait, that it still serves the clip's latest scheduling (its token) and the
// clip's latest reminder (`desired`); work that went stale stops silently and withdraws what it
// may have added. The return-to-application notices ("ondrel-return-…") are not the
// scheduler's and are never touched.
class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    // What one clip asks for. Two intents are equal when date, flag and title are.
    struct Intent {
        std::optional<Date> date;
        bool onReturn = false;
        QString title;

        friend bool operator==(const Intent &, const Intent &) = default;
        // None for a clip without a due date and without the return flag.
        static std::optional<Intent> of(const Clip &clip);
    };
    using Intents = QHash<QUuid, Intent>;

    static inline const QString kRequestPrefix = QStringLiteral("ondrel-reminder-");
    static inline const QString kNoticeTitle = QStringLiteral("A clip to come back to");
    static inline const QString kReminderSet = QStringLiteral("Reminder set");
    static inline const QString kNotificationsOff = QStringLiteral("Reminder set · notifications are off");
    static inline const QString kScheduleFailed = QStringLiteral("Reminder notification couldn’t be scheduled. ");
    // The notification text for a clip that looks like it holds a secret.
    static inline const QString kPrivateBody = QStringLiteral("Open Ondrel to see this clip.");

    // Starts from the reminders of `clips`: the first reconciliation of the same clips finds
    // nothing to do.
    ReminderScheduler(const ClipList &clips, std::shared_ptr<ReminderNotifications> notifications,
                      QObject *parent = nullptr);
    ~ReminderScheduler() override;

    // Routine outcomes ("Reminder set") and failures; unset callbacks are skipped.
    std::function<void(const QString &)> onStatus;
    std::function<void(const QString &)> onError;

    // The intent of every clip that has one; a later clip with the same identifier wins.
    static Intents intents(const ClipList &clips);
    // The request identifier of one scheduling of a clip.
    static QString requestIdentifier(const QUuid &clip, const QUuid &token);
    // What a reminder notification about the clip says: its title, or a neutral line when the
    // clip's title or text looks like a secret.
    static QString noticeBody(const Clip &clip);

    // Follows the complete clip list of the library: withdraws the notifications of every clip
    // whose intent changed, and schedules again a clip whose only change is its title while its
    // date is still ahead.
    void reconcile(const ClipList &clips);
    // The same for one change of the library that names its clips: only the clips `ids` name are
    // looked at, each through `clipOf` (null for a clip the library no longer holds).
    void reconcile(const QList<QUuid> &ids, const std::function<const Clip *(const QUuid &)> &clipOf);
    // Schedules the clip's reminder, replacing any earlier scheduling of it. Starts nothing and
    // answers false when the clip has no intent or its intent was not reconciled yet.
    bool schedule(const Clip &clip);

    const Intents &desired() const { return m_desired; }
    // The token of the clip's latest scheduling in this run.
    std::optional<QUuid> generation(const QUuid &clip) const;

private:
    static QCoro::Task<void> runScheduling(QPointer<ReminderScheduler> self, Clip clip, QUuid token, Intent intent,
                                           QString request);
    static QCoro::Task<void> runCleanUp(QPointer<ReminderScheduler> self, QUuid clip);

    // Withdraws what the clips whose intent changed had asked for (`previous` holds their
    // intents before); returns those whose only change is the title of a date still ahead.
    QSet<QUuid> withdrawChanged(const QSet<QUuid> &changed, const Intents &previous);
    // True while the token is the clip's latest and the intent still the clip's wish.
    bool current(const QUuid &clip, const QUuid &token, const Intent &intent) const;
    // Drops the clip's token and withdraws its latest request and its bare-identifier request.
    void invalidate(const QUuid &clip);
    // Later: withdraws every pending request of the clip except that of its latest scheduling.
    void cleanPreviousRequests(const QUuid &clip);
    void status(const QString &text) const;
    void error(const QString &text) const;

    Intents m_desired;
    QHash<QUuid, QUuid> m_generations;
    std::shared_ptr<ReminderNotifications> m_notifications;
};

} // namespace ondrel
