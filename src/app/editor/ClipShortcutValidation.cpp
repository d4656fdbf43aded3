/*
 * Tests a key and modifier mask against fixed limits, system combinations, enabled global
 * shortcuts and other clips' enabled shortcuts, returning the first failure's sentence.
 */
#include "ClipShortcutValidation.h"

#include "hotkeys/ShortcutRecorder.h"

namespace ondrel::ClipShortcutValidation {

std::optional<QString> problem(quint32 keyCode, quint32 mask, const QUuid &clipID, const ClipList &clips,
                               const QList<Shortcut> &globalShortcuts)
{
    // One required bit is enough, but a single bit outside the allowed set refuses the whole mask.
    if (keyCode > kMaxKeyCode || !(mask & kRequiredBits) || (mask & ~kAllowedBits))
        return kNeedsModifier;
    if (ShortcutRecorder::systemCombination(keyCode, mask))
        return kUsedBySystem;
    for (const Shortcut &global : globalShortcuts)
        if (global.enabled && global.key == keyCode && global.modifiers == mask)
            return kUsedByCommand;
    for (const Clip &clip : clips) {
        const std::optional<Shortcut> &own = clip.customShortcut;
        // The id test lets a clip keep its own combination when it is saved again.
        if (own && own->enabled && own->key == keyCode && own->modifiers == mask && clip.id != clipID)
            return kUsedByClip;
    }
    return std::nullopt;
}

} // namespace ondrel::ClipShortcutValidation
