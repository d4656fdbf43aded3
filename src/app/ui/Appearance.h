#pragma once

#include "Theme.h"

#include <QString>

class QDBusConnection;
class QPalette;
class QWidget;

namespace ondrel::ui {

// The application's look: Fusion with an explicit light or dark palette. The appearance
// preference "Light" gives light, "System" the desktop's colour scheme (the settings portal's
// org.freedesktop.appearance color-scheme; light when it says nothing), any other text dark.
namespace Appearance {

// The scheme for a preference, given the desktop's scheme.
Scheme schemeFor(const QString &preference, Scheme system);
// The scheme for a preference on this desktop (asks the portal only for "System").
Scheme preferredScheme(const QString &preference);
// The desktop's colour scheme as the settings portal reports it; light without an answer. The
// question is bounded: without a portal (or without a session bus) the answer is light within
// a fraction of a second.
Scheme systemScheme();
Scheme systemScheme(const QDBusConnection &bus);
// How long systemScheme() waits for the portal at most.
inline constexpr int kPortalTimeoutMs = 400;

QPalette palette(Scheme scheme);
// Applies the preference to the whole application: the Fusion style and the scheme's palette.
// While the preference is "System", a later change of the desktop's scheme is applied at once.
void apply(const QString &preference);
// Applies a scheme to one window (and its children) only, whatever the application's scheme.
void apply(QWidget *window, Scheme scheme);
// Applies a preference's scheme to one window.
void apply(QWidget *window, const QString &preference);

} // namespace Appearance

} // namespace ondrel::ui
