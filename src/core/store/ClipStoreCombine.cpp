// Combined clips: several library clips joined into one new clip of kind combined.
#include "ClipStore.h"

namespace ondrel {

// Joins the clips in the order of ids. Repeated and unknown identifiers are dropped first, so A,
// B, A with B gone leaves one clip and returns an empty result.
ClipStore::CombineResult ClipStore::combine(const QList<QUuid> &ids, const QString &separator)
{
    CombineResult result;
    QSet<QUuid> seen;
    QList<Clip> found;
    for (const QUuid &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (const Clip *c = clip(id))
            found.append(*c);
    }
    if (found.size() < 2)
        return result;

    QStringList texts;
    QStringList assetPaths;
    QList<CombinedPart> parts;
    for (const Clip &c : std::as_const(found)) {
        // Empty texts are left out of the join, so a, nothing, b gives a and b with one separator
        // between them. Such a clip still adds its attachments and a part.
        if (!c.text.isEmpty())
            texts.append(c.text);
        assetPaths += c.assetPaths;
        // A combined clip never nests another: its parts are spliced in.
        if (c.parts)
            parts += *c.parts;
        else
            parts.append(CombinedPart(c.text, c.assetPaths));
    }
    // The title counts the clips chosen, not the parts: a combined clip of three parts plus a
    // plain one is titled with 2 clips but holds four parts.
    Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Combined · %1 clips").arg(found.size()),
                                 texts.join(separator), QStringLiteral("Ondrel"), QStringLiteral("local.ondrel.app"));
    combined.assetPaths = std::move(assetPaths);
    combined.parts = std::move(parts);
    result.clip = combined;
    // Deduplication is off, so an equal combined clip is not reused. result.clip was copied
    // beforehand and is set even if the insertion is refused; the insertion tells whether it was
    // stored.
    result.insertion = insert(std::move(combined), false);
    return result;
}

// A set has no order, so the library gives one: walking from the top and prepending reverses it,
// and C, B, A is joined as A, B, C.
ClipStore::CombineResult ClipStore::combine(const QSet<QUuid> &ids, const QString &separator)
{
    QList<QUuid> ordered;
    for (const Clip &c : std::as_const(m_snapshot.clips)) {
        if (ids.contains(c.id))
            ordered.prepend(c.id);
    }
    return combine(ordered, separator);
}

} // namespace ondrel
