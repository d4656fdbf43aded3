/*
 * Gives the image tools their order, titles and result file names. fromTitle searches the tools
 * listed by all(), so a tool left out there has no title that can be looked up.
 */
#include "ImageAction.h"

namespace ondrel::ImageActions {

QList<ImageAction> all()
{
    // The submenu shows its entries in this order.
    return {ImageAction::resize, ImageAction::convert, ImageAction::removeBackground};
}

QString title(ImageAction action)
{
    switch (action) {
    case ImageAction::resize:
        return QStringLiteral("Resize image");
    case ImageAction::convert:
        return QStringLiteral("Convert image");
    case ImageAction::removeBackground:
        // Leaves the switch for the return below, so each path gives a text without a default
        // label.
        break;
    }
    return QStringLiteral("Remove background");
}

std::optional<ImageAction> fromTitle(const QString &text)
{
    for (const ImageAction action : all())
        if (text == title(action))
            return action;
    return std::nullopt;
}

QString suffix(ImageAction action)
{
    switch (action) {
    case ImageAction::resize:
        return QStringLiteral("resized");
    case ImageAction::convert:
        return QStringLiteral("converted");
    case ImageAction::removeBackground:
        break;
    }
    return QStringLiteral("cutout");
}

QString resultName(const QString &sourceFileName, ImageAction action, const QString &extension)
{
    QString stem = sourceFileName;
    // Without a dot this is -1 and the name stays whole: photo resized to PNG gives
    // photo-resized.png, and .photo gives .photo-resized.png.
    const qsizetype dot = stem.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot > 0)
        stem.truncate(dot);
    return stem + u'-' + suffix(action) + u'.' + extension;
}

} // namespace ondrel::ImageActions
