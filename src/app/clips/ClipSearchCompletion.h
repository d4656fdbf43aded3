#pragma once

#include "model/ClipList.h"
#include "model/Models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace ondrel {

// One completion chip of the library search: what goes after the "@", the text on the chip and
// the symbol before it. Application chips carry a source application's name; kind chips a
// kind's raw value.
struct ClipSearchSuggestion {
    QString token;
    QString label;
    QString icon;
    bool application = false;

    friend bool operator==(const ClipSearchSuggestion &, const ClipSearchSuggestion &) = default;
};

// Completion of the "@" token being typed at the end of the library search text. Pure
// functions of their inputs.
namespace ClipSearchCompletion {

// At most this many chips are proposed.
inline constexpr qsizetype kLimit = 8;

// Where the pending token lies in the query: from its "@" to the end of the text.
struct Range {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const Range &, const Range &) = default;
};

// The "@" token still being typed: the last "@" of the query, at the start or after white
// space, whose value has not been ended by white space (a quoted value stays open across
// spaces until its closing quote). None when nothing is pending.
std::optional<Range> pendingRange(QStringView query);

// The value typed so far after the pending "@", double quotes removed; none when nothing is
// pending.
std::optional<QString> pendingPrefix(QStringView query);

// The chips for the pending token: the nine kinds in their order, then one per application
// name, each kept when its label contains the typed prefix (any case); the first kLimit.
// `applications` are the distinct source names, sorted by code points (distinctSources).
// Empty when nothing is pending. An application name holding a double quote gets no chip: a
// completed token cannot carry the quote (the source filter still reaches it), and neither
// does an empty name.
QList<ClipSearchSuggestion> suggestions(QStringView query, const QStringList &applications);

// The query with the pending token replaced by the chip's value and a space. Double quotes are
// removed from the value; an application's value is always written in double quotes, so it is
// never read as a kind ("@\"Code\"" is the application Code, "@code" the kind); a kind's value
// is written as it is. The query unchanged when nothing is pending.
QString applying(const ClipSearchSuggestion &suggestion, QStringView query);

// The distinct source names of the clips, sorted by code points (upper case before lower
// case): one pass over the library.
QStringList distinctSources(const ClipList &clips);
// The same for a list of names, duplicates included.
QStringList distinctSources(const QStringList &sources);

} // namespace ClipSearchCompletion

} // namespace ondrel
