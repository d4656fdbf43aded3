#pragma once

#include "model/Models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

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

// Key names by virtual key code.
using KeyNames = QHash<quint32, QString>;
// The names of the keys a clip's own shortcut can use.
const KeyNames &defaultKeyNames();
// A shortcut as the views show it: the modifier symbols in the order ⌃ ⌥ ⇧ ⌘, then the key's
// name, or "Key " and its code for a key without one.
QString shortcutLabel(const Shortcut &shortcut, const KeyNames &names = defaultKeyNames());

} // namespace ondrel::ClipBatchActions
