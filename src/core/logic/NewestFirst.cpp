/*
 * Picks clips in newest-first order by arranging their positions, leaving the list itself
 * untouched. Both functions gather the candidates in library order and then share one comparison,
 * whose tie-break on position makes the result definite although the algorithms used are not
 * stable.
 */
#include "NewestFirst.h"

#include "model/Models.h"

#include <algorithm>

namespace ondrel::NewestFirst {

namespace {

std::vector<qsizetype> candidates(const ClipList &clips, bool favoritesOnly)
{
    std::vector<qsizetype> positions;
    // The number of favourites is unknown before the pass, so no room is reserved for them.
    positions.reserve(favoritesOnly ? 0 : size_t(clips.size()));
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (!favoritesOnly || clips[i].favorite)
            positions.push_back(i);
    return positions;
}

// Newer first; equal dates by library position.
auto newerFirst(const ClipList &clips)
{
    return [&clips](qsizetype a, qsizetype b) {
        const double da = clips[a].createdAt.seconds;
        const double db = clips[b].createdAt.seconds;
        return da != db ? da > db : a < b;
    };
}

} // namespace

std::vector<qsizetype> positions(const ClipList &clips, qsizetype limit, bool favoritesOnly)
{
    std::vector<qsizetype> positions = candidates(clips, favoritesOnly);
    // The count never exceeds the candidates, or the sort's middle iterator would pass the end:
    // with 3 clips, a limit of 10 gives 3.
    const size_t count = limit < 0 ? positions.size() : std::min(positions.size(), size_t(limit));
    std::partial_sort(positions.begin(), positions.begin() + qsizetype(count), positions.end(), newerFirst(clips));
    positions.resize(count);
    return positions;
}

const Clip *at(const ClipList &clips, qsizetype n, bool favoritesOnly)
{
    if (n < 0)
        return nullptr;
    std::vector<qsizetype> positions = candidates(clips, favoritesOnly);
    // Tested before the selection, which needs a position that exists to read from afterwards.
    if (n >= qsizetype(positions.size()))
        return nullptr;
    // Only place n is sure to hold its final element; the others are merely split into before and
    // after.
    std::nth_element(positions.begin(), positions.begin() + n, positions.end(), newerFirst(clips));
    return &clips[positions[size_t(n)]];
}

} // namespace ondrel::NewestFirst
