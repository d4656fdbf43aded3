/*
 * Turns search text into kinds, applications and terms, tests clips against them and puts the
 * passing ones in display order. ClipQuery parses the text, CompiledClipQuery prepares its
 * applications and terms once as SearchTerm objects, and passing applies the plain filters before
 * the compiled query. The positions that pass become Entry records, which sortEntries orders
 * before the public functions copy clips or collect shared references. Entries point into the
 * input list, so that list must stay unchanged until the result is built.
 */
#include "ClipQuery.h"

#include "ClipLogic.h"
#include "LocalizedCompare.h"
#include "Patterns.h"
#include "util/Text.h"

#include <algorithm>
#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ondrel {

// ---- SearchTerm -------------------------------------------------------------------------

namespace {

// Folds one UTF-16 unit to one unit, so folded text keeps its length and positions match those in
// the original. Half of a surrogate pair has no case of its own and passes through unchanged.
inline char16_t fold(char16_t u)
{
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    if (QChar::isSurrogate(u))
        return u;
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}

// Every BMP code unit that case-folds to another unit, as (folded, unit) pairs ordered by the
// folded unit, such as ('k', 'K') and ('k', KELVIN SIGN); built once.
const std::vector<std::pair<char16_t, char16_t>> &foldedPairs()
{
    // The lambda runs on first use only, and C++ guarantees that concurrent first callers wait for
    // it. Units that fold to themselves are left out, so a lookup has to add the target itself.
    static const std::vector<std::pair<char16_t, char16_t>> pairs = [] {
        std::vector<std::pair<char16_t, char16_t>> p;
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            const char16_t f = fold(char16_t(u));
            if (f != u)
                p.emplace_back(f, char16_t(u));
        }
        // The lower_bound lookup in the Needle constructor depends on this order.
        std::sort(p.begin(), p.end());
        return p;
    }();
    return pairs;
}

} // namespace

// Prepares the fast scan: the folded term, plus the raw units that can stand for its first and
// second unit. A firstCount of 0 tells foundIn to use Qt's own case-insensitive search instead.
SearchTerm::Needle::Needle(QString text) : original(std::move(text))
{
    folded.resize(original.size());
    bool surrogates = false;
    for (qsizetype i = 0; i < original.size(); ++i) {
        const char16_t u = original.at(i).unicode();
        surrogates = surrogates || QChar::isSurrogate(u);
        folded[i] = QChar(fold(u));
    }
    // Folding unit by unit cannot change the case of a letter stored as a surrogate pair, so such
    // a term gets no unit lists.
    if (surrogates || folded.isEmpty())
        return;
    // The code units that fold to a folded unit: few, by the Unicode tables.
    auto unitsFoldingTo = [](char16_t target, char16_t (&out)[4], int &count) {
        count = 0;
        // Returns true for a unit already listed and false only when a fifth different unit would
        // be needed.
        auto add = [&](char16_t u) {
            for (int i = 0; i < count; ++i) {
                if (out[i] == u)
                    return true;
            }
            if (count == 4)
                return false;
            out[count++] = u;
            return true;
        };
        bool ok = add(target);
        const auto &pairs = foldedPairs();
        // Second members start at 0, so this finds the first pair for the target. For 'k' the list
        // becomes 'k', 'K' and the Kelvin sign, a count of 3.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(target, char16_t(0)));
        for (; ok && it != pairs.end() && it->first == target; ++it)
            ok = add(it->second);
        // An incomplete list would make the scan miss matches, so it is dropped whole.
        if (!ok)
            count = 0;
        return ok;
    };
    if (!unitsFoldingTo(folded.at(0).unicode(), firsts, firstCount))
        return;
    // Clearing firstCount turns off the fast scan altogether, even though the first unit's list is
    // complete. A one-unit term never needs the second list.
    if (folded.size() > 1 && !unitsFoldingTo(folded.at(1).unicode(), seconds, secondCount))
        firstCount = 0;
}

// Looks for a start position whose unit is in firsts, then verifies the remainder with rest. Only
// the term is folded in advance; the text is folded as it is compared, so no copy of a long clip
// is made.
bool SearchTerm::Needle::foundIn(QStringView text) const
{
    const qsizetype m = folded.size();
    if (m == 0)
        return true;
    if (firstCount == 0)
        return text.contains(original, Qt::CaseInsensitive);
    const qsizetype n = text.size();
    // Without this check lastStart would be negative.
    if (n < m)
        return false;
    const auto *h = reinterpret_cast<const char16_t *>(text.utf16());
    const auto *f = reinterpret_cast<const char16_t *>(folded.utf16());
    const qsizetype lastStart = n - m;
    // Compares from the second unit on, because callers have already matched the first one. The
    // position must not exceed lastStart, or the comparison would read past the text.
    auto rest = [&](qsizetype p) {
        for (qsizetype j = 1; j < m; ++j) {
            if (fold(h[p + j]) != f[j])
                return false;
        }
        return true;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight start positions at a time: a candidate has a unit of `firsts` and, for terms of two
    // or more units, a unit of `seconds` right after it.
    auto anyOf = [](const __m128i x, const char16_t (&units)[4], int count) {
        __m128i eq = _mm_cmpeq_epi16(x, _mm_set1_epi16(short(units[0])));
        for (int k = 1; k < count; ++k)
            eq = _mm_or_si128(eq, _mm_cmpeq_epi16(x, _mm_set1_epi16(short(units[k]))));
        return eq;
    };
    // The bound keeps all eight starts at or below lastStart. The second load reads up to h[i +
    // 8], which is still inside the text because it runs only for m > 1. With n = 20 and m = 3,
    // lastStart is 17: blocks run at 0 and 8, and starts 16 and 17 are left to the loop below.
    for (; i + 8 <= lastStart + 1; i += 8) {
        __m128i eq = anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), firsts, firstCount);
        if (m > 1)
            eq = _mm_and_si128(eq, anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1)), seconds,
                                         secondCount));
        // movemask yields one bit per byte, so two per text unit. A hit at unit 3 sets bits 6 and
        // 7: ctz gives 6, halving gives offset 3, and both bits are cleared together before the
        // next candidate.
        unsigned mask = unsigned(_mm_movemask_epi8(eq));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (rest(i + bit / 2))
                return true;
            mask &= ~(3u << bit);
        }
    }
#endif
    // Finishes the starts that do not fill a block of eight, or handles all of them without SSE2.
    // It does not consult seconds, since rest compares the second unit anyway.
    for (; i <= lastStart; ++i) {
        const char16_t u = h[i];
        for (int k = 0; k < firstCount; ++k) {
            if (u == firsts[k]) {
                if (rest(i))
                    return true;
                // The listed units are distinct, so no other entry can match this position.
                break;
            }
        }
    }
    return false;
}

// Unicode can spell é as one character or as e with a combining accent. Texts are searched as they
// are stored, so the term gets a needle for each spelling, or a single one when both are the same.
SearchTerm::SearchTerm(QStringView term)
{
    const QString original = term.toString();
    QString composed = original.normalized(QString::NormalizationForm_C);
    QString decomposed = original.normalized(QString::NormalizationForm_D);
    const bool both = decomposed != composed;
    m_needles.emplace_back(std::move(composed));
    if (both)
        m_needles.emplace_back(std::move(decomposed));
}

bool SearchTerm::foundIn(QStringView text) const
{
    for (const Needle &needle : m_needles) {
        if (needle.foundIn(text))
            return true;
    }
    return false;
}

// ---- ClipQuery --------------------------------------------------------------------------

namespace {

// An @ at the start of the text or after white space, then a double-quoted value or a run of
// non-space characters. White space as the rules' expression dialect defines \s.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(
        QStringLiteral("(?<![^\\t\\n\\f\\r\\p{Z}])@(?:\"([^\"]+)\"|([^\\t\\n\\f\\r\\p{Z}]+))")));
    return re;
}

std::optional<ClipKind> kindNamed(QStringView value)
{
    // Ignores case and one plural s, so "Links" and "link" look up the same key.
    QString key = value.toString().toLower();
    if (key.endsWith(u's'))
        key.chop(1);
    return clipkind::fromRawValue(QStringView(key));
}

} // namespace

// Takes the @ tokens out first and splits what remains into terms. For example, red @"My App" box
// gives the application My App and the terms red and box.
ClipQuery::ClipQuery(QStringView searchText)
{
    QString rest;
    rest.reserve(searchText.size());
    qsizetype copiedUpTo = 0;
    QRegularExpressionMatchIterator it = tokenPattern().globalMatch(searchText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A quoted value is always an application (so an application named like a kind can be
        // searched for); a bare one is a kind when it names one, else an application.
        const bool quoted = m.hasCaptured(1);
        const QStringView value = quoted ? m.capturedView(1) : m.capturedView(2);
        if (const auto kind = quoted ? std::nullopt : kindNamed(value))
            types.append(*kind);
        else
            apps.append(value.toString());
        // White space before the @ is not part of the match and stays in rest, so the words on
        // both sides of a token do not run together.
        rest += searchText.mid(copiedUpTo, m.capturedStart(0) - copiedUpTo);
        copiedUpTo = m.capturedEnd(0);
    }
    rest += searchText.mid(copiedUpTo);

    qsizetype start = -1;
    // Runs one step past the end and treats that position as white space, so the last word is
    // added as well.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        const bool space = i == rest.size() || rest.at(i).isSpace();
        if (space) {
            if (start >= 0)
                terms.append(rest.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
}

// Compiles the query anew on each call. To test many clips, build one CompiledClipQuery and reuse
// it, as passing does.
bool ClipQuery::matches(const Clip &clip) const
{
    return CompiledClipQuery(*this).matches(clip);
}

// True only if each clip that passes this query is sure to pass the wider one, so searching the
// earlier result is enough. "report" narrows "rep", but not the reverse. False can also mean that
// this could not be shown, and the caller then has to search the whole list.
bool ClipQuery::narrows(const ClipQuery &wider) const
{
    // Kinds and applications are alternatives: fewer or other ones may let other clips through.
    if (types != wider.types || apps != wider.apps)
        return false;
    auto surrogates = [](const QString &term) {
        return std::any_of(term.cbegin(), term.cend(), [](QChar c) { return c.isSurrogate(); });
    };
    // A text holding `term` (case folded unit by unit, in either spelling) holds `within`.
    auto holds = [](const QString &term, const QString &within) {
        // Both spellings must contain the other term, because either needle may have made the
        // match. Decomposed é contains e but composed é does not, so é does not narrow e. The
        // comparison respects case, so "Report" is not seen to narrow "rep"; that only costs a
        // full search.
        return term.normalized(QString::NormalizationForm_C).contains(within.normalized(QString::NormalizationForm_C))
               && term.normalized(QString::NormalizationForm_D).contains(within.normalized(QString::NormalizationForm_D));
    };
    // Terms with surrogates are searched by Qt's comparison and not unit by unit, so the
    // containment argument is not applied to them.
    for (const QString &term : terms)
        if (surrogates(term))
            return false;
    for (const QString &within : wider.terms) {
        if (surrogates(within))
            return false;
        if (std::none_of(terms.cbegin(), terms.cend(), [&](const QString &term) { return holds(term, within); }))
            return false;
    }
    return true;
}

// Normalizing and folding happen here, once per query, and not again for each clip.
CompiledClipQuery::CompiledClipQuery(const ClipQuery &query) : m_types(query.types)
{
    m_apps.reserve(query.apps.size());
    for (const QString &app : query.apps)
        m_apps.emplace_back(app);
    m_terms.reserve(query.terms.size());
    for (const QString &term : query.terms)
        m_terms.emplace_back(term);
}

// Kinds are alternatives to each other, and so are applications, but all terms must be found. An
// empty group sets no condition, so an empty query passes any clip.
bool CompiledClipQuery::matches(const Clip &clip) const
{
    if (!m_types.isEmpty() && !m_types.contains(clip.kind))
        return false;
    if (!m_apps.empty()) {
        const bool any = std::any_of(m_apps.begin(), m_apps.end(), [&](const SearchTerm &app) {
            // Finds the value as a part of the name or of the identity, ignoring case, so @fire
            // matches Firefox.
            return app.foundIn(clip.source) || app.foundIn(clip.sourceBundleID);
        });
        if (!any)
            return false;
    }
    // A term holds no white space, so it cannot span the single spaces that join the fields of
    // the search text: testing the fields in turn finds exactly what the joined text would.
    for (const SearchTerm &term : m_terms) {
        if (!term.foundIn(clip.title) && !term.foundIn(clip.text) && !term.foundIn(clip.source)
            && !term.foundIn(clip.ocr))
            return false;
    }
    return true;
}

// ---- Filtering and sorting --------------------------------------------------------------

namespace {

enum class SortOrder { newest, oldest, title, recentlyUsed, mostUsed, manual };

// Names are compared exactly. "Newest" has no test of its own: it reaches the final return, as
// does any unknown name.
SortOrder sortOrderNamed(QStringView name)
{
    if (name == u"Oldest")
        return SortOrder::oldest;
    if (name == u"Title")
        return SortOrder::title;
    if (name == u"Recently used")
        return SortOrder::recentlyUsed;
    if (name == u"Most used")
        return SortOrder::mostUsed;
    if (name == u"Manual")
        return SortOrder::manual;
    return SortOrder::newest;
}

struct Entry {
    const Clip *clip;
    qsizetype titleKey; // index into the title keys under "Title"
    qsizetype index;    // position in the input list
};

// Sorts stably; with a limit below the size only the first `limit` entries are put in order
// (as a stable sort would) and the rest dropped.
template <typename Less>
void stableSortEntries(std::vector<Entry> &entries, qsizetype limit, Less &&less)
{
    // The negative case must be tested first, because the cast would turn it into a huge number.
    if (limit < 0 || size_t(limit) >= entries.size()) {
        std::stable_sort(entries.begin(), entries.end(), less);
        return;
    }
    // Entries are in input order, so ties broken by position give the stable order.
    std::partial_sort(entries.begin(), entries.begin() + limit, entries.end(), [&](const Entry &a, const Entry &b) {
        // Asking less both ways round detects a tie, which only then falls to the position.
        // partial_sort gives no order to equal entries on its own.
        if (less(a, b))
            return true;
        if (less(b, a))
            return false;
        return a.index < b.index;
    });
    // partial_sort leaves the entries beyond the limit in no particular order, so they must not be
    // returned.
    entries.resize(size_t(limit));
}

void sortEntries(std::vector<Entry> &entries, SortOrder order, qsizetype limit = -1)
{
    // Compares pins before the named order, so pinned clips lead under "Oldest" too. Clips with
    // the same pin state are ordered among themselves by inOrder.
    auto pinnedFirst = [](const Entry &a, const Entry &b, auto &&inOrder) {
        if (a.clip->pinned != b.clip->pinned)
            return a.clip->pinned;
        return inOrder(*a.clip, *b.clip);
    };
    auto sortBy = [&](auto &&inOrder) {
        stableSortEntries(entries, limit, [&](const Entry &a, const Entry &b) { return pinnedFirst(a, b, inOrder); });
    };
    switch (order) {
    case SortOrder::newest:
        sortBy([](const Clip &a, const Clip &b) { return a.createdAt > b.createdAt; });
        return;
    case SortOrder::oldest:
        sortBy([](const Clip &a, const Clip &b) { return a.createdAt < b.createdAt; });
        return;
    case SortOrder::recentlyUsed:
        sortBy([](const Clip &a, const Clip &b) { return a.lastUsedAt > b.lastUsedAt; });
        return;
    case SortOrder::mostUsed:
        sortBy([](const Clip &a, const Clip &b) {
            // Equal counts fall back to newest first; without that they would keep their list
            // order.
            if (a.useCount != b.useCount)
                return a.useCount > b.useCount;
            return a.createdAt > b.createdAt;
        });
        return;
    case SortOrder::manual:
        sortBy([](const Clip &a, const Clip &b) {
            // Clips sharing a manual position, such as ones that were never moved, also fall back
            // to newest first.
            if (a.manualOrder != b.manualOrder)
                return a.manualOrder < b.manualOrder;
            return a.createdAt > b.createdAt;
        });
        return;
    case SortOrder::title: {
        // One collation key per clip, all in one buffer, so the sort compares bytes.
        const LocalizedCompare compare;
        std::string keys;
        keys.reserve(entries.size() * 64);
        // Offsets are stored, not pointers, because keys may reallocate while it grows.
        std::vector<std::pair<size_t, size_t>> spans; // offset and length in `keys`
        spans.reserve(entries.size());
        for (Entry &e : entries) {
            // Sorting moves the entries but not the spans, so each entry carries the index of its
            // own key.
            e.titleKey = qsizetype(spans.size());
            const size_t offset = keys.size();
            spans.emplace_back(offset, compare.appendSortKey(e.clip->title, keys));
        }
        auto key = [&](const Entry &e) {
            const auto &span = spans[size_t(e.titleKey)];
            // Views are made only once all keys are appended. An append after that could leave
            // them dangling.
            return std::string_view(keys.data() + span.first, span.second);
        };
        stableSortEntries(entries, limit, [&](const Entry &a, const Entry &b) {
            if (a.clip->pinned != b.clip->pinned)
                return a.clip->pinned;
            // string_view compares char as unsigned bytes, so key bytes above 127 sort after the
            // lower ones on each platform.
            return key(a) < key(b);
        });
        return;
    }
    }
}

} // namespace

// sortOrderNamed tests for these same strings. A name changed only here would silently sort as
// newest.
QStringList ClipLogic::sortOrders()
{
    return {QStringLiteral("Newest"),        QStringLiteral("Oldest"),    QStringLiteral("Title"),
            QStringLiteral("Recently used"), QStringLiteral("Most used"), QStringLiteral("Manual")};
}

namespace {

// The positions of the clips that pass, in list order (only those of `within` tested when
// given). Works on a list of clips or of shared records alike.
template <typename Clips>
std::vector<qsizetype> passing(const Clips &clips, QStringView query, std::optional<ClipKind> kind, QStringView source,
                               bool favorite, const std::optional<QUuid> &collection,
                               const std::vector<qsizetype> *within = nullptr)
{
    // The query is parsed and compiled once for the whole list. Within passes, the cheap field
    // comparisons come first, so the text search runs only on clips that survive them.
    const CompiledClipQuery compiled{ClipQuery(query)};
    const bool allApps = source == u"All apps";
    auto passes = [&](const Clip &clip) {
        if (kind && clip.kind != *kind)
            return false;
        // This must equal the whole source name, case included, unlike an @ application in the
        // query, which may match a part.
        if (!allApps && clip.source != source)
            return false;
        if (favorite && !clip.favorite)
            return false;
        if (collection && clip.collectionID != collection)
            return false;
        return compiled.matches(clip);
    };
    std::vector<qsizetype> kept;
    if (within) {
        // Positions beyond the end are skipped, which covers a list that has become shorter. The
        // result follows the order of within, so an ascending input gives ascending positions.
        for (const qsizetype i : *within)
            if (i < clips.size() && passes(clips.at(i)))
                kept.push_back(i);
        return kept;
    }
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (passes(clips.at(i)))
            kept.push_back(i);
    return kept;
}

// The clips at `positions` in display order.
template <typename Clips>
std::vector<Entry> sortedEntries(const Clips &clips, const std::vector<qsizetype> &positions, QStringView sorting,
                                 qsizetype limit = -1)
{
    std::vector<Entry> entries;
    entries.reserve(positions.size());
    // Entries take the order of positions, which must be ascending: an unlimited sort leaves ties
    // in this order, a limited one breaks them by index, and only then do both agree.
    for (const qsizetype i : positions)
        entries.push_back(Entry{&clips.at(i), 0, i});
    sortEntries(entries, sortOrderNamed(sorting), limit);
    return entries;
}

template <typename Clips>
std::vector<Entry> filteredEntries(const Clips &clips, QStringView query, std::optional<ClipKind> kind,
                                   QStringView source, bool favorite, const std::optional<QUuid> &collection,
                                   QStringView sorting, qsizetype limit = -1)
{
    return sortedEntries(clips, passing(clips, query, kind, source, favorite, collection), sorting, limit);
}

// Fetches records by index, so clips must be the same list the entries were built from.
ClipList sharedAt(const ClipList &clips, const std::vector<Entry> &kept)
{
    QList<ClipRef> result;
    result.reserve(qsizetype(kept.size()));
    for (const Entry &e : kept)
        result.append(clips.ref(e.index));
    return ClipList(std::move(result));
}

} // namespace

QList<Clip> ClipLogic::filter(const QList<Clip> &clips, QStringView query, std::optional<ClipKind> kind,
                              QStringView source, bool favorite, std::optional<QUuid> collection,
                              QStringView sorting)
{
    // No limit is passed, so all passing clips are sorted and then copied into the result.
    const std::vector<Entry> kept = filteredEntries(clips, query, kind, source, favorite, collection, sorting);
    QList<Clip> result;
    result.reserve(qsizetype(kept.size()));
    for (const Entry &e : kept)
        result.append(*e.clip);
    return result;
}

ClipList ClipLogic::filterShared(const ClipList &clips, QStringView query, std::optional<ClipKind> kind, QStringView source,
                           bool favorite, std::optional<QUuid> collection, QStringView sorting, qsizetype limit)
{
    return sharedAt(clips, filteredEntries(clips, query, kind, source, favorite, collection, sorting, limit));
}

// The result can serve as within for a later call only if the new conditions are no wider.
// ClipQuery::narrows answers that for the query text alone; the caller has to compare kind,
// source, favorite and collection itself.
std::vector<qsizetype> ClipLogic::passingPositions(const ClipList &clips, QStringView query, std::optional<ClipKind> kind,
                                                   QStringView source, bool favorite,
                                                   const std::optional<QUuid> &collection,
                                                   const std::vector<qsizetype> *within)
{
    return passing(clips, query, kind, source, favorite, collection, within);
}

// Tests no filter again, so the same positions can be shown in another order or with another limit
// without a new search. They must be valid for this list, since no range check is made here.
ClipList ClipLogic::sortedAt(const ClipList &clips, const std::vector<qsizetype> &positions, QStringView sorting,
                             qsizetype limit)
{
    return sharedAt(clips, sortedEntries(clips, positions, sorting, limit));
}

} // namespace ondrel
