#pragma once

#include "Theme.h"

#include <QString>
#include <QVariant>

class QDBusConnection;
class QDBusMessage;
class QPalette;
class QStyle;
class QWidget;

namespace ondrel::ui {

// The application's look: Fusion (its menus drawn in the windows' look) with an explicit light
// or dark palette. The appearance preference "Light" gives light, "System" the desktop's colour
// scheme (the settings portal's org.freedesktop.appearance color-scheme; light when it says
// nothing), any other text dark.
namespace Appearance {

// The scheme for a preference, given the desktop's scheme.
Scheme schemeFor(const QString &preference, Scheme system);
// The scheme for a preference on this desktop. For "System" it is the desktop's scheme as the
// application holds it: the portal is asked once, the first time, and its change signal keeps
// the value current, so no later call waits for the bus.
Scheme preferredScheme(const QString &preference);
// Asks the settings portal for the desktop's colour scheme now; light without an answer. The
// question is bounded: without a portal (or without a session bus) the answer is light within
// a fraction of a second.
Scheme systemScheme();
Scheme systemScheme(const QDBusConnection &bus);
// How long systemScheme() waits for the portal at most.
inline constexpr int kPortalTimeoutMs = 400;

// A question to the settings portal (org.freedesktop.portal.Settings) for one setting, by
// `method`: "ReadOne", or "Read" on portals that do not know ReadOne.
QDBusMessage portalSettingRequest(const QString &group, const QString &key, const QString &method);
// The setting's value inside a portal answer (or a SettingChanged signal), without the variants
// it comes wrapped in.
QVariant portalSettingValue(QVariant value);

QPalette palette(Scheme scheme);
// Whether `style` is the application's own: Fusion with popup menus drawn in the windows' look.
bool isApplicationStyle(const QStyle *style);
// Applies the preference to the whole application: the application's style (above) and the
// scheme's palette.
// While the preference is "System", a later change of the desktop's scheme is applied at once.
void apply(const QString &preference);
// Applies a scheme to one window (and its children) only, whatever the application's scheme.
void apply(QWidget *window, Scheme scheme);
// Applies a preference's scheme to one window.
void apply(QWidget *window, const QString &preference);

} // namespace Appearance

} // namespace ondrel::ui
