#pragma once

#include "ElidedLabel.h"
#include "model/Models.h"

#include <QStringList>
#include <QUuid>

namespace ondrel {

// The word and character counts of a text. Only the first kMaxCountedUnits UTF-16 code units
// of a text are counted, so a huge text costs no more than that; `complete` is false when the
// text was longer, and the counts are then those of its start.
struct TextCounts {
    static constexpr qsizetype kMaxCountedUnits = 256 * 1024;

    qsizetype words = 0;
    qsizetype characters = 0; // user-perceived characters, white space included
    bool complete = true;

    static TextCounts of(QStringView text);
    friend bool operator==(const TextCounts &, const TextCounts &) = default;
};

// The one-line summary under a clip's content, in the secondary colour: the media details of
// its attachments when there are any, else the word and character counts of its text (for
// text, code, SVG and combined clips), else "N files" for two or more attachments, else
// nothing. Computed once per bind, never in a paint.
//
// Media details (picture size, video length, total size) are worked out off the main thread
// by a loader that is not here yet: it calls setMediaDetails() with its result for the clip the
// line shows. bind() keeps the details while the clip and its attachments stay the same, and
// drops them when the line shows another clip or other attachments.
class ClipMetadataLine : public ElidedLabel {
    Q_OBJECT
public:
    explicit ClipMetadataLine(QWidget *parent = nullptr);

    void bind(const Clip &clip);
    void clear();
    // Media details for the clip shown (empty: none); ignored for another clip.
    void setMediaDetails(const QUuid &id, const QString &details);

    const QString &summary() const { return fullText(); }
    // The attachment paths the line speaks for (what a media-details loader measures).
    const QStringList &paths() const { return m_paths; }

    // The summary of a clip with these attachment paths and media details.
    static QString summaryOf(const Clip &clip, const QStringList &paths, const QString &details = QString());
    // The attachments of a clip: a combined clip's distinct paths over all its parts, in the
    // order first met (none when its parts cannot be read); every other clip's own paths.
    static QStringList pathsOf(const Clip &clip);

private:
    QUuid m_id;
    QString m_fallback; // the summary without details
    QStringList m_paths;
    QString m_details;
};

} // namespace ondrel
