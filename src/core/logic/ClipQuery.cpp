#include "ClipQuery.h"

#include "ClipLogic.h"
#include "LocalizedCompare.h"
#include "util/Text.h"

#include <QCollatorSortKey>

#include <algorithm>

namespace ondrel {

// ---- SearchTerm -------------------------------------------------------------------------

SearchTerm::SearchTerm(QStringView term)
{
    const QString original = term.toString();
    m_composed = original.normalized(QString::NormalizationForm_C);
    QString decomposed = original.normalized(QString::NormalizationForm_D);
    if (decomposed != m_composed)
        m_decomposed = std::move(decomposed);
}

bool SearchTerm::foundIn(QStringView text) const
{
    if (text.contains(m_composed, Qt::CaseInsensitive))
        return true;
    return !m_decomposed.isEmpty() && text.contains(m_decomposed, Qt::CaseInsensitive);
}

// ---- ClipQuery --------------------------------------------------------------------------

namespace {

// An @ at the start of the text or after white space, then a double-quoted value or a run of
// non-space characters. White space as the rules' expression dialect defines \s.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression re = text::unicodeRegex(
        QStringLiteral("(?<![^\\t\\n\\f\\r\\p{Z}])@(?:\"([^\"]+)\"|([^\\t\\n\\f\\r\\p{Z}]+))"));
    return re;
}

std::optional<ClipKind> kindNamed(QStringView value)
{
    QString key = value.toString().toLower();
    if (key.endsWith(u's'))
        key.chop(1);
    return clipkind::fromRawValue(QStringView(key));
}

} // namespace

ClipQuery::ClipQuery(QStringView searchText)
{
    QString rest;
    rest.reserve(searchText.size());
    qsizetype copiedUpTo = 0;
    QRegularExpressionMatchIterator it = tokenPattern().globalMatch(searchText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView value = m.hasCaptured(1) ? m.capturedView(1) : m.capturedView(2);
        if (const auto kind = kindNamed(value))
            types.append(*kind);
        else
            apps.append(value.toString());
        rest += searchText.mid(copiedUpTo, m.capturedStart(0) - copiedUpTo);
        copiedUpTo = m.capturedEnd(0);
    }
    rest += searchText.mid(copiedUpTo);

    qsizetype start = -1;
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

bool ClipQuery::matches(const Clip &clip) const
{
    return CompiledClipQuery(*this).matches(clip);
}

CompiledClipQuery::CompiledClipQuery(const ClipQuery &query) : m_types(query.types)
{
    m_apps.reserve(query.apps.size());
    for (const QString &app : query.apps)
        m_apps.emplace_back(app);
    m_terms.reserve(query.terms.size());
    for (const QString &term : query.terms)
        m_terms.emplace_back(term);
}

bool CompiledClipQuery::matches(const Clip &clip) const
{
    if (!m_types.isEmpty() && !m_types.contains(clip.kind))
        return false;
    if (!m_apps.empty()) {
        const bool any = std::any_of(m_apps.begin(), m_apps.end(), [&](const SearchTerm &app) {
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
};

void sortEntries(std::vector<Entry> &entries, SortOrder order)
{
    auto pinnedFirst = [](const Entry &a, const Entry &b, auto &&inOrder) {
        if (a.clip->pinned != b.clip->pinned)
            return a.clip->pinned;
        return inOrder(*a.clip, *b.clip);
    };
    auto sortBy = [&](auto &&inOrder) {
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry &a, const Entry &b) { return pinnedFirst(a, b, inOrder); });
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
            if (a.useCount != b.useCount)
                return a.useCount > b.useCount;
            return a.createdAt > b.createdAt;
        });
        return;
    case SortOrder::manual:
        sortBy([](const Clip &a, const Clip &b) {
            if (a.manualOrder != b.manualOrder)
                return a.manualOrder < b.manualOrder;
            return a.createdAt > b.createdAt;
        });
        return;
    case SortOrder::title: {
        const LocalizedCompare compare;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(entries.size());
        for (Entry &e : entries) {
            e.titleKey = qsizetype(keys.size());
            keys.push_back(compare.sortKey(e.clip->title));
        }
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
            if (a.clip->pinned != b.clip->pinned)
                return a.clip->pinned;
            return keys[size_t(a.titleKey)].compare(keys[size_t(b.titleKey)]) < 0;
        });
        return;
    }
    }
}

} // namespace

QStringList ClipLogic::sortOrders()
{
    return {QStringLiteral("Newest"),        QStringLiteral("Oldest"),    QStringLiteral("Title"),
            QStringLiteral("Recently used"), QStringLiteral("Most used"), QStringLiteral("Manual")};
}

QList<Clip> ClipLogic::filter(const QList<Clip> &clips, QStringView query, std::optional<ClipKind> kind,
                              QStringView source, bool favorite, std::optional<QUuid> collection,
                              QStringView sorting)
{
    const CompiledClipQuery compiled{ClipQuery(query)};
    const bool allApps = source == u"All apps";

    std::vector<Entry> kept;
    for (const Clip &clip : clips) {
        if (kind && clip.kind != *kind)
            continue;
        if (!allApps && clip.source != source)
            continue;
        if (favorite && !clip.favorite)
            continue;
        if (collection && clip.collectionID != collection)
            continue;
        if (!compiled.matches(clip))
            continue;
        kept.push_back(Entry{&clip, 0});
    }
    sortEntries(kept, sortOrderNamed(sorting));

    QList<Clip> result;
    result.reserve(qsizetype(kept.size()));
    for (const Entry &e : kept)
        result.append(*e.clip);
    return result;
}

} // namespace ondrel
