#pragma once

#include <QString>
#include <QUuid>

namespace ondrel {

class ClipStore;

// Edits of a collection that the library window makes through the store, by identifier.
namespace CollectionEdits {

// Renames the collection to the typed name, trimmed. Refused, without a message, when no
// collection has the identifier, the trimmed name is empty, the name as typed (before trimming)
// is longer than 80 characters, or another collection already has the name in any letter case;
// the collection's own name in other letters is accepted. The collection is stamped as modified
// now. True when the name was written.
bool rename(ClipStore &store, const QUuid &id, const QString &typed);


} // namespace CollectionEdits

} // namespace ondrel
