#pragma once

#include "util/Date.h"
#include "util/Errors.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ondrel {

class ClipStore;

// One row of the column editor.
struct BoardColumnDraft {
    QUuid id;
    // The column's name before the edit; none for a column added in the editor.
    std::optional<QString> originalName;
    QString name;

    BoardColumnDraft() = default;
    BoardColumnDraft(std::optional<QString> originalName_, QString name_, QUuid id_)
        : id(id_), originalName(std::move(originalName_)), name(std::move(name_))
    {
    }

    // One draft per column, in order, each with a fresh identifier.
    static QList<BoardColumnDraft> existing(const QStringList &columns);

    friend bool operator==(const BoardColumnDraft &, const BoardColumnDraft &) = default;
};

// A column edit that cannot be saved; the description is the message shown after
// "Couldn’t save columns. ".
class BoardColumnEditError final : public Error {
public:
    explicit BoardColumnEditError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// A validated column edit.
struct BoardColumnPlan {
    static constexpr qsizetype kMaxColumns = 12;
    static constexpr qsizetype kMaxNameCharacters = 40;

    // The new columns: the drafts' trimmed names in draft order.
    QStringList columns;
    // The columns before the edit.
    QStringList original;
    // Every draft's original name mapped to its new name.
    QHash<QString, QString> renames;

    // Validates the drafts against the columns before the edit and the columns that hold clips.
    // Throws BoardColumnEditError.
    static BoardColumnPlan make(const QStringList &original, const QList<BoardColumnDraft> &edits,
                                const QSet<QString> &occupied);

    // The column a clip sits in: its own when that is one of `columns`, else the first one, and
    // "Saved" when there are none.
    static QString effectiveColumn(const QString &column, const QStringList &columns);
};

// The board columns of the store's collections: how many clips a column holds, and the column
// editor's edits. It lives with its store.
class BoardColumns final {
public:
    explicit BoardColumns(ClipStore &store) : m_store(store) {}

    // The clips (live and kept for undo) whose effective column in the collection is `column`.
    qint64 clipCount(const QUuid &collectionID, const QString &column) const;
    // Applies a column edit to the collection, its clips and the clips kept for undo, publishes
    // it and waits for its write (which, unlike a save, keeps the backup copy and runs no
    // cleanup). Throws BoardColumnEditError, or the write's error after the edit was taken back.
    QCoro::Task<void> update(QUuid collectionID, QStringList expectedColumns, QList<BoardColumnDraft> edits, Date now);

private:
    ClipStore &m_store;
};

} // namespace ondrel
