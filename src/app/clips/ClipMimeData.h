#pragma once

#include "model/Models.h"

#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

class QDropEvent;

namespace ondrel {

// What a drag of clips carries: built once when the drag begins, from copies of the clips and
// the library folder, and never touching the store afterwards.
//
// - text/plain: the exportable text of each clip (its title when it has neither text nor
//   files), non-empty texts joined by a blank line;
// - text/uri-list: the validated attachment files of all clips, each once (never the stored
//   paths themselves);
// - the two private types: the primary clip's identifier, and the JSON array of all dragged
//   clips without repeats;
// - text/rtf, produced only when a receiver asks for it: offered when some clip holds rich text
//   and no clip brings files;
// - one clip with one small file: also the file's own type (when no other format has that
//   name), its bytes read when a receiver asks.
//
// Objects of this class exist only in this process, so a drop whose data is one of them came
// from a drag this process started.
class ClipMimeData : public QMimeData {
    Q_OBJECT
public:
    // The largest file whose bytes a drag offers under the file's own type.
    static constexpr qint64 kMaxInlineFileBytes = 10'000'000;

    // The clips in order with later repeats of an identifier left out.
    static QList<Clip> ordered(const QList<Clip> &clips);

    // Builds the data of a drag of `clips` (the pointer on `primary`). Throws: FileError
    // validationMissingMandatoryProperty when the primary clip is not among them, and every
    // failure of the export checks (no clips or more than 2000, a missing attachment, one
    // outside the library's attachment folder, the size limits).
    static std::unique_ptr<ClipMimeData> build(const QList<Clip> &clips, const QUuid &primary,
                                               const QString &libraryDirectory);

    const QList<Clip> &clips() const { return m_clips; }
    const QUuid &primary() const { return m_primary; }
    // The validated attachment files, in order.
    const QStringList &files() const { return m_files; }
    // What a native drag would hand out one by one: an item per clip text (none for a clip with
    // files and no text) and an item per file. The drag badge counts them.
    int itemCount() const { return m_itemCount; }
    // The file's own type offered for a single small file, empty otherwise.
    const QString &fileType() const { return m_fileType; }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    ClipMimeData() = default;
    QByteArray richText() const;

    QList<Clip> m_clips;
    QUuid m_primary;
    QString m_directory;
    QStringList m_files;
    int m_itemCount = 0;
    bool m_offersRichText = false;
    QString m_fileType;
    mutable std::optional<QByteArray> m_richText;
};

// Clip drags as drop targets read them. The private identifier formats are honoured only from a
// drag that started in this process: a foreign drag carrying them could reorder or move clips.
namespace ClipDrops {

// Whether a drop's data carries clips of this process: one of the private types, and either
// the drag started here (the event names a source) or its data is our own drag data.
bool fromThisProcess(const QDropEvent &event);
// Whether data carries one of the private types at all.
bool carriesClipTypes(const QMimeData &data);

} // namespace ClipDrops

} // namespace ondrel
