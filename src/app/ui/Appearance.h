#pragma once

#include "Theme.h"

#include <QString>

class QPalette;
class QWidget;

namespace ondrel::ui {

// The application's look: Fusion with an explicit light or dark palette. The appearance
// preference "Light" gives light, "System" the desktop's colour scheme (the settings portal's
// org.freedesktop.appearance color-scheme; light when it says nothing), any other text dark.
namespace Appearance {

// The scheme for a preference, given the desktop's scheme.
Scheme schemeFor(const QString &preference, Scheme system);
// The desktop's colour scheme as the settings portal reports it; light without an answer.
Scheme systemScheme();
QPalette palette(Scheme scheme);
// Applies the preference to the whole application.
void apply(const QString &preference);
// Applies a scheme to one window (and its children) only.
void apply(QWidget *window, Scheme scheme);

} // namespace Appearance

} // namespace ondrel::ui
