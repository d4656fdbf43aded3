#include "CombinedPreviewProjection.h"

#include "io/AssetPaths.h"
#include "logic/ClipLogic.h"
#include "pasteboard/ClipExport.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

#include <sys/stat.h>

namespace ondrel {

CombinedPreviewProjection::CombinedPreviewProjection(const Clip &clip)
{
    const QList<CombinedPart> parts = ClipExport::parts(clip);
    QSet<QString> seen;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const CombinedPart &part = parts.at(p);
        const QString prefix = QString::number(p) + u':';
        if (!part.text.isEmpty())
            m_items.append({prefix + QStringLiteral("text"), CombinedPreviewItem::Content::text, part.text,
                            ClipLogic::classify(part.text)});
        for (qsizetype n = 0; n < part.assetPaths.size(); ++n) {
            const QString &path = part.assetPaths.at(n);
            m_items.append({prefix + QStringLiteral("asset:") + QString::number(n), CombinedPreviewItem::Content::asset,
                            path, kind(path)});
            if (!seen.contains(path)) {
                seen.insert(path);
                m_assetPaths.append(path);
            }
        }
    }
}

ClipKind CombinedPreviewProjection::kind(const QString &storedPath)
{
    const QString name = storedPath.mid(storedPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "name." and ".name" have no extension.
    if (dot <= 0 || dot == name.size() - 1)
        return ClipKind::file;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension == u"svg")
        return ClipKind::svg;
    // The type database is slow to ask (a lock and its globs) for 2,000 attachments of a clip;
    // the answer for an extension never changes while we run.
    thread_local QHash<QString, ClipKind> known;
    if (const auto found = known.constFind(extension); found != known.cend())
        return *found;
    static const QMimeDatabase database;
    // Only the name is looked at: the extension's registered type, never the file's content.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    ClipKind kind = ClipKind::file;
    if (type.isValid() && !type.isDefault()) {
        const QString mime = type.name();
        if (mime.startsWith(u"image/"))
            kind = ClipKind::image;
        else if (mime.startsWith(u"video/"))
            kind = ClipKind::video;
    }
    // Extensions come from stored names: bounded, but not trusted to be few.
    if (known.size() > 512)
        known.clear();
    known.insert(extension, kind);
    return kind;
}

std::optional<QString> CombinedPreviewProjection::assetFile(const QString &libraryFolder, const QString &storedPath)
{
    const std::optional<QString> path = AssetPaths::resolve(libraryFolder, storedPath);
    if (!path)
        return std::nullopt;
    struct stat st;
    if (::lstat(QFile::encodeName(*path).constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > kMaximumAssetBytes)
        return std::nullopt;
    return path;
}

} // namespace ondrel
