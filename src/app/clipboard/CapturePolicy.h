#pragma once

#include "model/ClipKind.h"
#include "model/Models.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel {

// Which clipboard content and which imports may be saved, decided from the facts of the moment
// alone: no clipboard, no store, no desktop is asked. The capture, the imports, the settings
// and the panels all ask the same rules. Pure functions; any thread.
namespace CapturePolicy {

// What is true at the moment of a check.
struct Facts {
    bool needsRecovery = false;
    bool secureInput = false;
    // The bundle identifier the change (or the import) is attributed to, and that of the
    // application frontmost now.
    QString sourceBundle;
    QString frontmostBundle;
    // The clipboard's types in its order; none before they have been read, and the checks
    // that need them are then left out.
    std::optional<QStringList> offered;
    // The change was made by Ondrel itself, or its source could not be named.
    bool ownWrite = false;
    // "Save Current Clipboard" rather than the poll.
    bool manual = false;
};

// The first reason why clipboard content may not be saved, or none: library needs recovery,
// capture not approved (automatic), paused (automatic), secure input, excluded application,
// protected types, own change, capture mode manual (automatic).
std::optional<QString> rejection(const Preferences &preferences, const Facts &facts);

// Whether the saved types include this kind, and the reason shown when they do not.
bool typeAllowed(const Preferences &preferences, ClipKind kind);
QString typeRefusal(ClipKind kind);

// How an import is held to the capture rules.
struct ImportRules {
    // Capture must be approved and not paused (clipboard content saved without being asked).
    bool requiresConsent = false;
    // The excluded applications and the saved types apply.
    bool enforceTypePreferences = false;
    // Started by the poll: capture must be automatic.
    bool automaticClipboard = false;
};

// Whether an import may still save. Without a kind the saved types are not asked (the check
// before a file's kind is known). `facts.sourceBundle` is the import's bundle.
bool importAllowed(const Preferences &preferences, const Facts &facts, const ImportRules &rules,
                   std::optional<ClipKind> kind);

// Why such an import was refused, for the toast of a manual save or (with `drop`) a drop.
QString importRefusal(const Preferences &preferences, const Facts &facts, const ImportRules &rules, ClipKind kind,
                      bool drop);

} // namespace CapturePolicy

} // namespace ondrel
