#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace ondrel {

// One offered completion of the panel's search: the token written into the search text, the
// text on its chip (also what the typed letters are matched against) and the chip's symbol.
struct QuickSearchSuggestion {
    QString value;
    QString label;
    QString icon;

    friend bool operator==(const QuickSearchSuggestion &, const QuickSearchSuggestion &) = default;
};

// Completion of the "@" token at the very end of the quick panel's search text. Pure functions.
//
// The token is an "@" at the start of the text or after white space, followed by anything but
// "@" and white space up to the end of the text. Kinds come first, then the applications.
// An application's value is always written in double quotes ("@\"Code\""), so the search never
// reads an application named like a kind as that kind; the quotes of a name are dropped from
// its value and kept on its chip.
namespace QuickSearch {

inline constexpr qsizetype kLimit = 8;

// Where the trailing token starts (its "@"); none when the text ends in no token.
std::optional<qsizetype> tokenStart(QStringView query);

// At most kLimit offers for the trailing token: every kind and then every distinct application
// name (sorted by code points) whose label, lower-cased, holds the typed letters lower-cased.
// `sources` must already be distinct and sorted (ClipSearchCompletion::distinctSources).
QList<QuickSearchSuggestion> suggestions(QStringView query, const QStringList &sources);

// The query with its trailing token replaced by the suggestion's value and one blank; the
// query unchanged when it ends in no token.
QString applying(const QuickSearchSuggestion &suggestion, QStringView query);

} // namespace QuickSearch

} // namespace ondrel
