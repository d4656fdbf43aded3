#pragma once

#include "model/Models.h"

#include <QHash>
#include <QMimeData>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel::ClipBatchActions {

// The "Manual" order as lists of clip identifiers. None of these fails: input that does not fit
// gives the order back unchanged.

// The clips of `ids` that `order` holds, as one block in their order there, put directly before
// `target`. Unchanged when the target is one of the moved clips, is not in the order, or nothing
// is moved.
QList<QUuid> moving(const QSet<QUuid> &ids, const QUuid &target, const QList<QUuid> &order);

// The clips of `ids` one step earlier (`step` < 0) or later (otherwise): each run of adjacent
// chosen clips passes its unchosen neighbour as a unit; a run at the start (earlier) or the end
// (later) stays.
QList<QUuid> shifting(const QSet<QUuid> &ids, int step, const QList<QUuid> &order);

// Writes a reordered visible list back into the full order: the visible clips are spread over
// the slots they held, in their new order; the other clips keep their slots. Unchanged when the
// visible list repeats a clip or names one the full order lacks.
QList<QUuid> replacingVisibleOrder(const QList<QUuid> &visible, const QList<QUuid> &order);

// The clips a drag from one clip carries: the whole selection, in its order, when it holds the
// dragged clip; else that clip alone.
QList<Clip> dragged(const Clip &clip, const QList<Clip> &selected);

// The most bytes of a dropped identifier list that are read, and the most identifiers taken.
inline constexpr qsizetype kMaxDroppedIDBytes = 99'999;
inline constexpr qsizetype kMaxDroppedIDs = 50'000;

// The clip identifiers of a drop. None when the data carries neither private clip type: the
// drop is refused. Otherwise the drop is taken, and the set holds the identifiers read from the
// list type when present, else from the single-identifier type: the first 50,000, repeats
// collapsed. The set is empty (nothing to do) for data of 100,000 bytes or more, a list that
// is not a JSON array of identifier texts or is empty, and a single identifier that is not
// UTF-8 identifier text. The caller checks first that the drag came from this process.
std::optional<QSet<QUuid>> loadIDs(const QMimeData &data);

} // namespace ondrel::ClipBatchActions
