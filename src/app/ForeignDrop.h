#pragma once

#include "ForeignDrops.h"

#include <QList>
#include <QString>

namespace ondrel {

class AppRuntime;

// Drops from other applications, read by the desktop's drop reader and imported by the runtime.
namespace ForeignDrop {

// The types a drop is read as, in the order the drop targets take them (file URLs, PNG, TIFF,
// RTF, plain text), each with the limit its import is held to. A URL list that names no local
// file does not end the reads, so the text of a dragged link is still read.
QList<platform::DropFormat> formats();

// The message for a drop refused because its data of this type is above the limit: the one
// the runtime gives for such data of its kind.
QString refusal(const QString &type);

// Hands what was read to the runtime, or reports the refused type. Whether an import started.
bool import(AppRuntime &runtime, const platform::DropContent &drop);

} // namespace ForeignDrop

} // namespace ondrel
