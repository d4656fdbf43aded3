#pragma once

#include "model/ClipList.h"
#include "model/Models.h"
#include "util/Date.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel::ClipEditorRules {

inline const QString kTriggerPattern = QStringLiteral("Use ; followed by letters, numbers or underscores (up to 48).");
inline const QString kTriggerInUse = QStringLiteral("That shortcut is already in use.");

// How long a title taken from the text is, in user-perceived characters.
inline constexpr qsizetype kTitleLength = 90;
// How far ahead the reminder date starts when the clip has none.
inline constexpr double kReminderLeadSeconds = 3600;

// The inline trigger check. An empty trigger passes. Otherwise the whole text, as typed, must be
// a semicolon and 1 to 48 ASCII letters, digits or underscores, and no other clip (by id) may
// have exactly the same trigger (a difference in letter case is another trigger).
std::optional<QString> triggerProblem(const QString &trigger, const QUuid &clipID, const ClipList &clips);

// The title a clip is saved with: its own, or, when that is empty after trimming spaces and
// tabs, the first 90 characters of the text as it stands.
QString committedTitle(const QString &title, const QString &text);

// The sheet's reminder fields at Save, besides the clip.
struct ReminderFields {
    bool useReminder = false;
    Date date;
    // Whether the clip's source application allows a reminder on return.
    bool canRemindOnReturn = false;
};

// The checks and the filling of an edited clip before it is saved, in the editor's order: its
// own shortcut (checked when enabled; its id becomes the clip's id text), the trigger, the
// title, the dated reminder and the return reminder. On a refusal gives the sentence and leaves
// the fields after the failed step as they were.
std::optional<QString> prepare(Clip &clip, const ReminderFields &reminder, const ClipList &clips,
                               const QList<Shortcut> &globalShortcuts);

// Whether a saved clip's reminder is handed to the reminders: it has one (dated or on return),
// and it is new or its reminder fields differ from those it was opened with, so that a reminder
// that fired while the sheet was open is not set again with its past date.
bool schedules(const Clip &saved, const std::optional<Clip> &opened);

// Whether Save can be pressed on the text and attachments: text that is not only white space,
// or any attachment.
bool hasContent(const Clip &clip);

} // namespace ondrel::ClipEditorRules
