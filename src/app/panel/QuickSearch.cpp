/*
 * Finds, offers and replaces the "@" token at the end of a search text. tokenStart() decides where
 * that token begins, and both suggestions() and applying() call it, so the letters matched and the
 * span replaced stay the same for one text. No state is kept between calls.
 */
#include "QuickSearch.h"

#include "model/ClipKind.h"

namespace ondrel::QuickSearch {

std::optional<qsizetype> tokenStart(QStringView query)
{
    // Walk back over the characters a token may hold; the first other character decides.
    qsizetype i = query.size();
    while (i > 0) {
        const QChar c = query.at(i - 1);
        if (c == u'@' || c.isSpace())
            break;
        --i;
    }
    if (i == 0 || query.at(i - 1) != u'@')
        return std::nullopt;
    const qsizetype at = i - 1;
    // An "@" inside a word starts no token: in "me@home" the character before it is "e".
    if (at > 0 && !query.at(at - 1).isSpace())
        return std::nullopt;
    return at;
}

QList<QuickSearchSuggestion> suggestions(QStringView query, const QStringList &sources)
{
    const std::optional<qsizetype> at = tokenStart(query);
    if (!at)
        return {};
    const QString needle = query.mid(*at + 1).toString().toLower();
    QList<QuickSearchSuggestion> kept;
    auto offer = [&](const QString &value, const QString &label, const QString &icon) {
        if (needle.isEmpty() || label.toLower().contains(needle))
            kept.append({value, label, icon});
        // False once the eighth offer is kept, which ends the search; a label that does not match
        // leaves the count alone and the loops go on.
        return kept.size() < kLimit;
    };
    for (const ClipKind kind : clipkind::allCases) {
        if (!offer(QLatin1Char('@') + clipkind::id(kind), clipkind::label(kind), clipkind::icon(kind)))
            return kept;
    }
    const QString app = QStringLiteral("app");
    for (const QString &name : sources) {
        QString cleaned = name;
        cleaned.remove(u'"');
        if (!offer(QStringLiteral("@\"") + cleaned + QLatin1Char('"'), name, app))
            return kept;
    }
    return kept;
}

QString applying(const QuickSearchSuggestion &suggestion, QStringView query)
{
    const std::optional<qsizetype> at = tokenStart(query);
    if (!at)
        return query.toString();
    // The blank ends the token: "fix @co" with the value @"Code" becomes "fix @"Code" ", in which
    // tokenStart() finds nothing more to complete.
    return query.first(*at).toString() + suggestion.value + QLatin1Char(' ');
}

} // namespace ondrel::QuickSearch
