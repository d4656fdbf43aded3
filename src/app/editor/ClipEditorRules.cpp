/*
 * Checks an edited clip and settles its dependent fields before saving. prepare works on the
 * caller's clip in place and stops at the first refusal, from the shortcut or the trigger.
 * schedules compares reminder fields, so it needs the clip as prepare left it. No state is kept
 * between calls.
 */
#include "ClipEditorRules.h"

#include "ClipShortcutValidation.h"
#include "logic/ClipLogic.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <algorithm>

namespace ondrel::ClipEditorRules {

std::optional<QString> triggerProblem(const QString &trigger, const QUuid &clipID, const ClipList &clips)
{
    if (trigger.isEmpty())
        return std::nullopt;
    if (!ClipLogic::validTrigger(trigger))
        return kTriggerPattern;
    for (const Clip &clip : clips)
        if (clip.trigger == trigger && clip.id != clipID)
            return kTriggerInUse;
    return std::nullopt;
}

QString committedTitle(const QString &title, const QString &text)
{
    // An empty title counts as blank too, since all_of is true for an empty range; a title that
    // passes keeps its outer spaces.
    const bool blank = std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
    return blank ? text::leftGraphemes(text, kTitleLength) : title;
}

std::optional<QString> prepare(Clip &clip, const ReminderFields &reminder, const ClipList &clips,
                               const QList<Shortcut> &globalShortcuts)
{
    if (clip.customShortcut) {
        Shortcut &own = *clip.customShortcut;
        if (own.enabled) {
            if (auto sentence = ClipShortcutValidation::problem(own.key, own.modifiers, clip.id, clips, globalShortcuts))
                return sentence;
        }
        // Runs for a disabled shortcut as well, and before the trigger check, so a refused trigger
        // still leaves this id changed.
        own.id = uuidText(clip.id);
    }
    if (auto sentence = triggerProblem(clip.trigger, clip.id, clips))
        return sentence;
    clip.title = committedTitle(clip.title, clip.text);
    clip.reminder = reminder.useReminder ? std::optional<Date>(reminder.date) : std::nullopt;
    if (!reminder.canRemindOnReturn)
        clip.remindOnReturn = false;
    return std::nullopt;
}

bool schedules(const Clip &saved, const std::optional<Clip> &opened)
{
    if (!saved.reminder && !saved.remindOnReturn)
        return false;
    // Opened and saved with the same 10:00 reminder gives false; moved to 11:00, or with no opened
    // clip, it gives true.
    return !opened || saved.reminder != opened->reminder || saved.remindOnReturn != opened->remindOnReturn;
}

bool hasContent(const Clip &clip)
{
    return !clip.assetPaths.isEmpty() || !QStringView(clip.text).trimmed().isEmpty();
}

} // namespace ondrel::ClipEditorRules
