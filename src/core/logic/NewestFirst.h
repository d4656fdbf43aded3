#pragma once

#include "model/ClipList.h"

#include <vector>

namespace ondrel::NewestFirst {

// The library's clips newest first by creation date, clips of the same date in library order:
// the order of the tray's history and of the "Recent" and sequential pastes. It is a total
// order, so a partial sort or a selection puts at each place what a stable sort of the whole
// list would; neither sorts the whole library.

// Positions of the clips (or of the favourites only) in that order; at most `limit` of them
// (all when negative). One pass and a partial sort.
std::vector<qsizetype> positions(const ClipList &clips, qsizetype limit, bool favoritesOnly);

// Clip `n` (from 0) of that order, or of the favourites only; none past the end. One pass
// over the clips, not a sort.
const Clip *at(const ClipList &clips, qsizetype n, bool favoritesOnly = false);

} // namespace ondrel::NewestFirst
