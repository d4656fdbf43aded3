#pragma once

#include "model/Models.h"
#include "store/BoardColumns.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ondrel {

class ClipStore;

// The sheet in which the user renames, reorders, adds and removes the board columns of one
// collection. It edits its own rows and touches the library only on "Save", through
// BoardColumns::update, which validates the whole edit against the library as it is
// then. The sheet itself only keeps the row count between 1 and 12 and refuses to remove a
// stored column that still holds clips (clips kept for undo count too). Window-modal; opened
// with open(). A refused save leaves the sheet open with the rows as the user left them.
class BoardColumnEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxColumns = BoardColumnPlan::kMaxColumns;
    static inline const QString kSavePrefix = QStringLiteral("Couldn’t save columns. ");
    static inline const QString kKeepOne = QStringLiteral("Keep at least one column.");

    BoardColumnEditor(ClipStore &store, const ClipCollection &collection, QWidget *parent = nullptr);

    const QUuid &collectionID() const { return m_collectionID; }
    const QList<BoardColumnDraft> &edits() const { return m_edits; }
    const QStringList &originalColumns() const { return m_originalColumns; }
    // The notice under the rows; empty for none.
    const QString &message() const { return m_message; }

    // Swaps the row with its neighbour `offset` places away (-1 up/left, +1 down/right).
    void move(const QUuid &row, int offset);
    // Removes the row, unless it is the last one or a stored column that holds clips.
    void remove(const QUuid &row);
    // Appends a row named "New column", or "New column 2", 3, ... when that is taken.
    void add();
    // Types a name into a row (as the row's field does); leaves the message as it is.
    void setName(const QUuid &row, const QString &name);
    // Saves every change at once. Closes the sheet when the store took it; otherwise shows why.
    void save();
    // Whether a save is waiting for its write.
    bool isSaving() const { return m_saving; }

    // The name of the next added row, given the rows there are (names compared trimmed).
    static QString nextColumnName(const QList<BoardColumnDraft> &edits);
    // "Move the clips from “name” to another column before removing it. …"
    static QString occupiedMessage(const QString &column);

    QPushButton *addButton() const { return m_add; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *messageLabel() const { return m_messageLabel; }

protected:
    void changeEvent(QEvent *event) override;

signals:
    // The edit was written; the sheet closes right after.
    void saved();

private:
    void setMessage(const QString &message);
    void applyColors();
    void rebuildRows();
    void updateRowLabels(const QUuid &row);
    QWidget *buildRow(qsizetype index);
    qsizetype indexOf(const QUuid &row) const;

    ClipStore &m_store;
    QUuid m_collectionID;
    QList<BoardColumnDraft> m_edits;
    QStringList m_originalColumns;
    QString m_message;
    bool m_saving = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_messageLabel = nullptr;
};

} // namespace ondrel
