#pragma once

#include "model/Models.h"

namespace ondrel::CapturePreferences {

// The settings brought into their allowed ranges before Settings saves them.
Preferences normalized(Preferences preferences);

// Default settings that keep the user's capture, privacy, screenshot-folder and cloud choices.
Preferences restored(const Preferences &current);

// The acceptance test for image data from the clipboard, drops, file imports and screen
// tools: at most 100 MiB, readable as a raster image whose first image reports its pixel size,
// each side 1 to 16384 pixels and at most 64,000,000 pixels in all. No pixels are decoded.
bool validImage(const QByteArray &data);

} // namespace ondrel::CapturePreferences
