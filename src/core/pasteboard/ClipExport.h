#pragma once

#include "model/Models.h"

namespace ondrel::ClipExport {

// At most this many attachment paths per clip, stored parts per clip, attachment paths over
// all stored parts, and attachment references over the exportable parts.
inline constexpr qsizetype maxAssetReferences = 2000;

// What of a clip is exported: a combined clip's stored parts when it has some, else one part of the
// clip's text and attachments; attachments the clip holds that no such part carries follow
// once, in a last part with empty text. Throws FileError fileReadTooLarge past the limits.
QList<CombinedPart> parts(const Clip &clip);

// The clip's text; for a combined clip with empty text, the non-empty texts of its stored
// parts joined by a blank line.
QString text(const Clip &clip);

} // namespace ondrel::ClipExport
