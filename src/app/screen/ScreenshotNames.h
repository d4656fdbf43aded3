#pragma once

#include <QString>

namespace ondrel {

// How a file is recognised as a screenshot: by an image extension, and either by the name a
// common screenshot tool gives it or by the mark our own screen tools set. README.md lists the
// rule for users.
namespace ScreenshotNames {

// The extended attribute that marks a picture made by our own screen tools; its value is "1",
// "true" or "yes" (any case).
inline constexpr const char *kMarkerAttribute = "user.ondrel.screenshot";

// "png", "jpg", "jpeg", "heic", "tif", "tiff" and "webp", in any case.
bool hasImageExtension(const QString &fileName);
// Whether the name (with its extension) is one a common screenshot tool gives:
//   GNOME, Cinnamon, MATE  "Screenshot from 2026-12-16 10-15-00.png", "… 10:15:00.png",
//                          "Screenshot at 2026-12-16 10-15-00.png", with " (2)" or "-2"
//   KDE Spectacle          "Screenshot_20261216_101500.png", "Screenshot_20261216_101500-1.png"
//   Xfce                   "Screenshot_2026-12-16_10-15-00.png", "…_10-15-00_2.png"
//   scrot                  "2026-12-16-101500_1920x1080_scrot.png"
//   ksnip                  "ksnip_20261216-101500.png"
// "Screenshot" in any case; an image extension is required.
bool isToolName(const QString &fileName);
// Whether the file (never followed through a link) carries our mark.
bool hasMarker(const QString &path);
// Sets our mark on a file; a file system without extended attributes keeps none.
void setMarker(const QString &path) noexcept;

} // namespace ScreenshotNames
} // namespace ondrel
