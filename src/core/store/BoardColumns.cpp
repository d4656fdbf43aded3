#include "BoardColumns.h"

#include "util/Text.h"
#include "util/Uuid.h"

namespace ondrel {

namespace {

bool hasRepeats(const QStringList &names)
{
    QSet<QString> seen;
    for (const QString &n : names) {
        if (seen.contains(n))
            return true;
        seen.insert(n);
    }
    return false;
}

// U+0000, or a line break (LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR). A line break
// always stands as a character of its own, so looking at every code unit is enough.
bool hasForbiddenCharacter(const QString &name)
{
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        if (u == 0 || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

} // namespace

QList<BoardColumnDraft> BoardColumnDraft::existing(const QStringList &columns)
{
    QList<BoardColumnDraft> drafts;
    drafts.reserve(columns.size());
    for (const QString &c : columns)
        drafts.append(BoardColumnDraft(c, c, newUuid()));
    return drafts;
}

QString BoardColumnPlan::effectiveColumn(const QString &column, const QStringList &columns)
{
    if (columns.contains(column))
        return column;
    return columns.isEmpty() ? QStringLiteral("Saved") : columns.constFirst();
}

BoardColumnPlan BoardColumnPlan::make(const QStringList &original, const QList<BoardColumnDraft> &edits,
                                      const QSet<QString> &occupied)
{
    if (original.isEmpty() || hasRepeats(original))
        throw BoardColumnEditError(QStringLiteral("Reopen the board before editing its columns."));
    if (edits.size() < 1 || edits.size() > kMaxColumns)
        throw BoardColumnEditError(QStringLiteral("Use between 1 and 12 columns."));

    QSet<QUuid> ids;
    for (const BoardColumnDraft &d : edits) {
        if (ids.contains(d.id))
            throw BoardColumnEditError(QStringLiteral("Each column must have its own row."));
        ids.insert(d.id);
    }

    QStringList names;
    names.reserve(edits.size());
    for (const BoardColumnDraft &d : edits) {
        const QString name = text::trimmed(d.name);
        if (name.isEmpty() || text::graphemeCount(name) > kMaxNameCharacters || hasForbiddenCharacter(name))
            throw BoardColumnEditError(QStringLiteral("Give every column a name of 1–40 characters on one line."));
        names.append(name);
    }
    if (hasRepeats(names))
        throw BoardColumnEditError(QStringLiteral("Use a different name for each column."));

    QSet<QString> kept;
    for (const BoardColumnDraft &d : edits) {
        if (!d.originalName)
            continue;
        if (kept.contains(*d.originalName) || !original.contains(*d.originalName))
            throw BoardColumnEditError(QStringLiteral("The board changed. Reopen Edit columns and try again."));
        kept.insert(*d.originalName);
    }
    for (const QString &name : original) {
        if (!kept.contains(name) && occupied.contains(name))
            throw BoardColumnEditError(QStringLiteral("Move the clips from “") + name
                                       + QStringLiteral("” to another column before removing it. Clips kept for Undo count too."));
    }

    BoardColumnPlan plan;
    plan.columns = names;
    plan.original = original;
    for (qsizetype i = 0; i < edits.size(); ++i) {
        if (edits.at(i).originalName)
            plan.renames.insert(*edits.at(i).originalName, names.at(i));
    }
    return plan;
}

} // namespace ondrel
