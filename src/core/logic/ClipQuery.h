#pragma once

#include "model/Models.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ondrel {

// Case-insensitive containment of one search term (simple Unicode case folding, the same
// matches as QStringView::contains with Qt::CaseInsensitive), with canonically equivalent
// spellings (precomposed or decomposed accents) found alike. Built once per term and used for
// many texts: the scan looks for the few code units that fold to the term's first unit and
// compares the rest only there, without allocating.
class SearchTerm {
public:
    explicit SearchTerm(QStringView term);
    bool foundIn(QStringView text) const;

private:
    struct Needle {
        QString original;
        QString folded;             // each code unit case-folded
        char16_t firsts[4] = {};    // the code units that fold to folded[0]
        int firstCount = 0;         // 0: no fast scan (the term has surrogates or no term)
        char16_t seconds[4] = {};   // the code units that fold to folded[1], when there is one
        int secondCount = 0;
        explicit Needle(QString text);
        bool foundIn(QStringView text) const;
    };
    std::vector<Needle> m_needles; // the composed form, then the decomposed one when it differs
};

// A parsed search text: plain terms, kinds named by @ tokens and source-application tokens.
// "@image" and "@images" name a kind; any other bare token, and every double-quoted one
// ("@\"Code\"", "@\"Visual Studio Code\""), names a source application.
struct ClipQuery {
    QStringList terms;
    QList<ClipKind> types;
    QStringList apps;

    ClipQuery() = default;
    // Parses a search text; never fails.
    explicit ClipQuery(QStringView searchText);

    // Whether the clip satisfies every part of the query.
    bool matches(const Clip &clip) const;
    // Whether every clip this query matches is also matched by `wider` (as when a search text
    // grows by what is typed): the same kinds and applications, and each term of `wider` held
    // within one of these terms, in both the composed and the decomposed spelling. False when
    // that cannot be told (a term with surrogates).
    bool narrows(const ClipQuery &wider) const;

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
