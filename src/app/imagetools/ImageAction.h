#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ondrel {

// The image tools; the title is the tool's identity and its window's title.
enum class ImageAction { resize, convert, removeBackground };

namespace ImageActions {
QList<ImageAction> all();
// "Resize image", "Convert image", "Remove background".
QString title(ImageAction action);
std::optional<ImageAction> fromTitle(const QString &title);
// What the result's file name gets after the source's: "resized", "converted", "cutout".
QString suffix(ImageAction action);
// "<source name without its last extension>-<suffix>.<extension>": Holiday.jpeg converted to
// PNG gives Holiday-converted.png, a.b.png resized to PNG a.b-resized.png.
QString resultName(const QString &sourceFileName, ImageAction action, const QString &extension);
} // namespace ImageActions

} // namespace ondrel
