#pragma once

#include "model/ClipList.h"
#include "model/Models.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel::ClipShortcutValidation {

// The sentences of the refused combinations, in the order the checks run.
inline const QString kNeedsModifier = QStringLiteral("Use Super, Alt, or Control with a key.");
inline const QString kUsedBySystem = QStringLiteral("That shortcut is used by the system. Choose another combination.");
inline const QString kUsedByCommand = QStringLiteral("That shortcut is already used by a Ondrel command.");
inline const QString kUsedByClip = QStringLiteral("That shortcut is already used by another clip.");

// The highest key code a clip's shortcut may use.
inline constexpr quint32 kMaxKeyCode = 127;
// The modifier bits of which one is needed (Command, Option, Control) and those allowed (and
// Shift).
inline constexpr quint32 kRequiredBits = Shortcut::kCommand | Shortcut::kOption | Shortcut::kControl;
inline constexpr quint32 kAllowedBits = kRequiredBits | Shortcut::kShift;

// The checks on a clip's own shortcut, in their order: a key up to 127 with Super, Alt or
// Control and no other bits but Shift; not one the system keeps; not an enabled global shortcut
// (whatever its action); not another clip's enabled shortcut. The clip `clipID` itself never
// blocks. None when the combination may be used, else the sentence that tells why not.
std::optional<QString> problem(quint32 keyCode, quint32 mask, const QUuid &clipID, const ClipList &clips,
                               const QList<Shortcut> &globalShortcuts);

} // namespace ondrel::ClipShortcutValidation
