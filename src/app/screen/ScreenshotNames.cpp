/*
 * Tells whether a file is a screenshot by its name, its extension or an extended attribute on it.
 * The extension and tool-name tests look only at the string they are given, so they cost no disk
 * access and say nothing about whether the file exists. The two marker functions go to the disk
 * and act on a link itself, not on what it points to.
 */
#include "ScreenshotNames.h"

#include <QRegularExpression>

#include <sys/xattr.h>

namespace ondrel::ScreenshotNames {

namespace {

const QRegularExpression &toolPattern()
{
    // Built on the first call and shared afterwards. The pattern is anchored, so the whole name
    // must fit: "screenshot_20261216_101500.png" matches, "my screenshot_20261216_101500.png"
    // doesn't.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(
            "(?:"
            // GNOME, Cinnamon, MATE
            "screenshot (?:from|at) \\d{4}-\\d{2}-\\d{2} \\d{2}[-:.]\\d{2}[-:.]\\d{2}(?: \\(\\d+\\)|-\\d+)?"
            // KDE Spectacle
            "|screenshot_\\d{8}_\\d{6}(?:-\\d+)?"
            // Xfce
            "|screenshot_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(?:_\\d+)?"
            // scrot
            "|\\d{4}-\\d{2}-\\d{2}-\\d{6}_\\d+x\\d+_scrot(?:_\\d+)?"
            // ksnip
            "|ksnip_\\d{8}-\\d{6}(?:_\\d+)?"
            ")\\.(?:png|jpe?g|heic|tiff?|webp)")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

bool hasImageExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Refuses a name without a dot (-1) and one whose only dot comes first (0), so ".png" has no
    // extension here.
    if (dot <= 0)
        return false;
    const QString extension = fileName.mid(dot + 1).toLower();
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                        QStringLiteral("webp")};
    return extensions.contains(extension);
}

bool isToolName(const QString &fileName)
{
    return toolPattern().match(fileName).hasMatch();
}

bool hasMarker(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    char value[16];
    const ssize_t size = ::lgetxattr(native.constData(), kMarkerAttribute, value, sizeof value);
    // A missing attribute, a file system without them and a value longer than the buffer all give
    // -1. A value that fills all 16 bytes is refused as well.
    if (size <= 0 || size >= ssize_t(sizeof value))
        return false;
    const QByteArray text = QByteArray(value, size).trimmed().toLower();
    return text == "1" || text == "true" || text == "yes";
}

void setMarker(const QString &path) noexcept
{
    const QByteArray native = path.toLocal8Bit();
    ::lsetxattr(native.constData(), kMarkerAttribute, "1", 1, 0);
}

} // namespace ondrel::ScreenshotNames
