/*
 * Flattens a clip into the parts and text that leave the library, so that no attachment path it
 * holds is lost. The limits on the stored data are checked before anything is copied, then the
 * exportable parts are chosen, and paths they lack are gathered into a last part. Exceeding a
 * limit throws, so a caller never gets a shortened list.
 */
#include "ClipExport.h"

#include "util/Errors.h"

#include <QSet>

namespace ondrel::ClipExport {

namespace {
[[noreturn]] void tooLarge() { throw FileError(FileError::Code::fileReadTooLarge); }
} // namespace

QList<CombinedPart> parts(const Clip &clip)
{
    if (clip.assetPaths.size() > maxAssetReferences)
        tooLarge();
    if (clip.parts) {
        if (clip.parts->size() > maxAssetReferences)
            tooLarge();
        qsizetype stored = 0;
        for (const CombinedPart &part : *clip.parts) {
            stored += part.assetPaths.size();
            if (stored > maxAssetReferences)
                tooLarge();
        }
    }

    QList<CombinedPart> out;
    if (clip.kind == ClipKind::combined && clip.parts && !clip.parts->isEmpty())
        out = *clip.parts;
    else
        out.append(CombinedPart(clip.text, clip.assetPaths));

    qsizetype count = 0;
    QSet<QString> seen;
    for (const CombinedPart &part : out) {
        // count never exceeds the limit, so the subtraction cannot go negative. Repeated paths
        // count each time here.
        if (part.assetPaths.size() > maxAssetReferences - count)
            tooLarge();
        count += part.assetPaths.size();
        for (const QString &path : part.assetPaths)
            seen.insert(path);
    }

    QStringList extra;
    auto collect = [&](const QStringList &paths) {
        for (const QString &path : paths) {
            // Tested before the limit, so a repeated path is still accepted when count is already
            // 2000.
            if (seen.contains(path))
                continue;
            if (count >= maxAssetReferences)
                tooLarge();
            seen.insert(path);
            extra.append(path);
            ++count;
        }
    };
    // Example: combined parts holding [a] and [b], with clip paths [a, c], give a third part
    // holding only [c].
    collect(clip.assetPaths);
    if (clip.parts)
        for (const CombinedPart &part : *clip.parts)
            collect(part.assetPaths);

    if (!extra.isEmpty())
        out.append(CombinedPart(QString(), extra));
    return out;
}

QString text(const Clip &clip)
{
    // The clip's own text wins, even for a combined clip whose parts have texts.
    if (!clip.text.isEmpty() || clip.kind != ClipKind::combined)
        return clip.text;
    QStringList texts;
    if (clip.parts)
        for (const CombinedPart &part : *clip.parts)
            if (!part.text.isEmpty())
                texts.append(part.text);
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace ondrel::ClipExport
