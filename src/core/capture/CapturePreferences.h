#pragma once

#include "model/Models.h"

namespace ondrel::CapturePreferences {

// The settings brought into their allowed ranges before Settings saves them.
Preferences normalized(Preferences preferences);

// Default settings that keep the user's capture, privacy, screenshot-folder and cloud choices.
Preferences restored(const Preferences &current);

} // namespace ondrel::CapturePreferences
