/*
 * Builds one clip out of several: the set overload only settles an order, then the list overload
 * gathers copies, merges them and inserts the result into the store.
 */
#include "ClipCombiner.h"

namespace ondrel {

ClipCombiner::Result ClipCombiner::combine(const QList<QUuid> &ids, const QString &separator)
{
    Result result;
    QSet<QUuid> seen;
    QList<Clip> found;
    for (const QUuid &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (const Clip *c = m_store.clip(id))
            found.append(*c);
    }
    if (found.size() < 2)
        return result;

    QStringList texts;
    QStringList assetPaths;
    QList<CombinedPart> parts;
    for (const Clip &c : std::as_const(found)) {
        // Skipping empty texts avoids a doubled separator: "a", "", "b" joined by "-" give "a-b".
        if (!c.text.isEmpty())
            texts.append(c.text);
        assetPaths += c.assetPaths;
        // A combined clip never nests another: its parts are spliced in.
        if (c.parts)
            parts += *c.parts;
        else
            parts.append(CombinedPart(c.text, c.assetPaths));
    }
    // The title counts source clips, not parts: a combined clip of three parts plus a plain one
    // reads 2 but holds four.
    Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Combined · %1 clips").arg(found.size()),
                                 texts.join(separator), QStringLiteral("Ondrel"), QStringLiteral("local.ondrel.app"));
    combined.assetPaths = std::move(assetPaths);
    combined.parts = std::move(parts);
    // Must be copied before the insert moves from `combined`.
    result.clip = combined;
    result.insertion = m_store.insert(std::move(combined), false);
    return result;
}

ClipCombiner::Result ClipCombiner::combine(const QSet<QUuid> &ids, const QString &separator)
{
    QList<QUuid> ordered;
    for (const Clip &c : m_store.clips()) {
        // Prepending reverses the store's top-first order: A, B, C becomes C, B, A.
        if (ids.contains(c.id))
            ordered.prepend(c.id);
    }
    return combine(ordered, separator);
}

} // namespace ondrel
