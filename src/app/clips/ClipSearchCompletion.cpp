/*
 * Works out the "@" token at the end of a search text, proposes chips for it and writes the chosen
 * one back. pendingRange() decides whether a token is open; suggestions(), through
 * pendingPrefix(), and applying() both rest on that answer. distinctSources() prepares the name
 * list that suggestions() takes, and nothing is kept between calls.
 */
#include "ClipSearchCompletion.h"

#include "logic/ClipQuery.h"
#include "model/ClipKind.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace ondrel::ClipSearchCompletion {

std::optional<Range> pendingRange(QStringView query)
{
    const qsizetype at = query.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    // An at sign inside a word (an e-mail address) never opens a token.
    if (at > 0 && !query.at(at - 1).isSpace())
        return std::nullopt;
    const QStringView rest = query.mid(at + 1);
    // "foo @im" gives the range 4 to 7, "foo @im x" gives none. An opening quote as in @"Paint B
    // keeps the token open, but a space after @"Paint Box" ends it.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (!rest.at(i).isSpace())
            continue;
        // A quoted value stays open across spaces until its closing quote.
        if (rest.startsWith(u'"') && !rest.mid(1).contains(u'"'))
            break;
        return std::nullopt;
    }
    return Range{at, query.size()};
}

std::optional<QString> pendingPrefix(QStringView query)
{
    const std::optional<Range> range = pendingRange(query);
    if (!range)
        return std::nullopt;
    QString prefix = query.mid(range->start + 1).toString();
    prefix.remove(u'"');
    return prefix;
}

QList<ClipSearchSuggestion> suggestions(QStringView query, const QStringList &applications)
{
    const std::optional<QString> prefix = pendingPrefix(query);
    if (!prefix)
        return {};
    const SearchTerm term(*prefix);
    QList<ClipSearchSuggestion> kept;
    auto offer = [&](ClipSearchSuggestion suggestion) {
        if (term.foundIn(suggestion.label))
            kept.append(std::move(suggestion));
        // False once the eighth chip is in, which stops the caller's loop; a label that does not
        // match leaves the count alone. Kinds are offered first, so applications get the places
        // left over.
        return kept.size() < kLimit;
    };
    for (const ClipKind kind : clipkind::allCases) {
        if (!offer({clipkind::id(kind), clipkind::label(kind), clipkind::icon(kind), false}))
            return kept;
    }
    for (const QString &name : applications) {
        if (name.isEmpty() || name.contains(u'"'))
            continue;
        if (!offer({name, name, QStringLiteral("app"), true}))
            return kept;
    }
    return kept;
}

QString applying(const ClipSearchSuggestion &suggestion, QStringView query)
{
    const std::optional<Range> range = pendingRange(query);
    if (!range)
        return query.toString();
    QString value = suggestion.token;
    value.remove(u'"');
    const bool spaced = std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); });
    // For "note @pai" and the application Paint Box, the first five characters stay and the result
    // is note @"Paint Box" with a space behind it.
    QString result = query.first(range->start).toString() + QLatin1Char('@');
    if (suggestion.application || spaced)
        result += QLatin1Char('"') + value + QLatin1Char('"');
    else
        result += value;
    // The final space ends the token, so pendingRange() finds nothing pending in the result.
    return result + QLatin1Char(' ');
}

namespace {

QStringList sortedNames(const QSet<QString> &names)
{
    // By code points (UTF-16 order differs only for characters beyond the basic plane).
    std::vector<std::pair<QList<uint>, const QString *>> keyed;
    // The entries point at the strings inside the set, which must stay unchanged until the list is
    // filled.
    keyed.reserve(size_t(names.size()));
    for (const QString &name : names)
        keyed.emplace_back(QStringView(name).toUcs4(), &name);
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList list;
    list.reserve(names.size());
    for (const auto &entry : keyed)
        list.append(*entry.second);
    return list;
}

} // namespace

QStringList distinctSources(const ClipList &clips)
{
    QSet<QString> names;
    // An empty source name is kept here; suggestions() skips it.
    for (const Clip &clip : clips)
        names.insert(clip.source);
    return sortedNames(names);
}

QStringList distinctSources(const QStringList &sources)
{
    return sortedNames(QSet<QString>(sources.cbegin(), sources.cend()));
}

} // namespace ondrel::ClipSearchCompletion
