#pragma once

#include "model/Models.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ondrel {

// Case-insensitive containment of one search term, with canonically equivalent spellings
// (precomposed or decomposed accents) found alike. Built once per term, used for many texts.
class SearchTerm {
public:
    explicit SearchTerm(QStringView term);
    bool foundIn(QStringView text) const;

private:
    QString m_composed;
    QString m_decomposed; // empty when it equals the composed form
};

// A parsed search text: plain terms, kinds named by @ tokens and source-application tokens.
struct ClipQuery {
    QStringList terms;
    QList<ClipKind> types;
    QStringList apps;

    ClipQuery() = default;
    // Parses a search text; never fails.
    explicit ClipQuery(QStringView searchText);

    // Whether the clip satisfies every part of the query.
    bool matches(const Clip &clip) const;

    friend bool operator==(const ClipQuery &, const ClipQuery &) = default;
};

// A query prepared for testing many clips.
class CompiledClipQuery {
public:
    explicit CompiledClipQuery(const ClipQuery &query);
    bool matches(const Clip &clip) const;

private:
    QList<ClipKind> m_types;
    std::vector<SearchTerm> m_apps;
    std::vector<SearchTerm> m_terms;
};

} // namespace ondrel
