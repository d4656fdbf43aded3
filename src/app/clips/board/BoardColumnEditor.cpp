/*
 * Edits a collection's board columns on a private list of drafts, m_edits, and hands the whole
 * list to the store on Save. Moving, adding or removing a row changes m_edits first and then has
 * rebuildRows make the row widgets anew from it; typing goes through setName, which updates the
 * draft and leaves the widgets standing. Rows are known by the draft's UUID, not by position, both
 * in the button handlers and in the object names used to find widgets again. save() starts a
 * coroutine that reports back once the write has ended, if the dialog still exists.
 */
#include "BoardColumnEditor.h"

#include "store/BoardColumns.h"
#include "store/ClipStore.h"
#include "ui/DiscardLater.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QCoro/QCoroTask>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QEvent>
#include <QVBoxLayout>

#include <exception>

namespace ondrel {

namespace {

// Less a kMargin on each side, 500 - 2 * 24 = 452 pixels remain for the content.
constexpr int kWidth = 500;
constexpr int kMargin = 24;
constexpr int kSpacing = 18;
constexpr int kRowSpacing = 10;
constexpr int kListHeight = 350;

// The dialog paints the sidebar colour of its scheme behind everything.
class EditorBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ui::Theme::sidebar(this));
    }
};

// Small text in the secondary colour; the colour follows the scheme (BoardColumnEditor::changeEvent).
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // applyColors picks out its labels by this property; a label without it keeps the normal text
    // colour.
    label->setProperty("secondary", true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

// The fallback text keeps the button readable when the symbol isn't available. The icon is set
// once, here, so after a palette change the rows are rebuilt to get new ones.
QPushButton *symbolButton(const QString &symbol, const QString &fallback, const QWidget *scheme, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    if (ui::Symbols::has(symbol))
        button->setIcon(ui::Symbols::icon(symbol, scheme));
    else
        button->setText(fallback);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFixedSize(28, 26);
    return button;
}

} // namespace

// The drafts and m_originalColumns start from the same columns. m_originalColumns then stays as it
// was when the dialog was made, because save() passes it as the expected state; it must not be
// updated along with the edits.
BoardColumnEditor::BoardColumnEditor(ClipStore &store, const ClipCollection &collection, QWidget *parent)
    : QDialog(parent), m_store(store), m_collectionID(collection.id),
      m_edits(BoardColumnDraft::existing(collection.columns)), m_originalColumns(collection.columns)
{
    setObjectName(QStringLiteral("board-column-editor"));
    setWindowTitle(QStringLiteral("Board columns"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new EditorBackground(this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Board columns"), background);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), background);
    m_cancel->setObjectName(QStringLiteral("board-columns-cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Return away from Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), background);
    m_save->setObjectName(QStringLiteral("board-columns-save"));
    m_save->setDefault(true);
    const QColor accent = ui::Theme::accent();
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2;"
                                         " border-radius: 6px; padding: 4px 14px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(accent.name(), accent.darker(120).name()));
    titleRow->addWidget(m_cancel, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_save, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    column->addWidget(secondaryLabel(QStringLiteral("Rename a column to keep its clips together."), background));

    auto *scroll = new QScrollArea(background);
    scroll->setObjectName(QStringLiteral("board-column-rows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the row width the same whether or not the list overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(kListHeight);
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget(scroll);
    m_rows->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(2, 2, 2, 2);
    m_rowLayout->setSpacing(kRowSpacing);
    scroll->setWidget(m_rows);
    column->addWidget(scroll);

    m_add = new QPushButton(QStringLiteral("Add column"), background);
    m_add->setObjectName(QStringLiteral("board-column-add"));
    m_add->setAutoDefault(false);
    column->addWidget(m_add, 0, Qt::AlignLeft);

    m_messageLabel = secondaryLabel(QString(), background);
    m_messageLabel->setObjectName(QStringLiteral("board-column-error"));
    m_messageLabel->setWordWrap(true);
    // A hidden label takes no room in the layout, so there is no gap until setMessage has text for
    // it.
    m_messageLabel->hide();
    column->addWidget(m_messageLabel);

    m_scroll = scroll;
    // Needs m_add and the secondary labels to exist already. In the same way rebuildRows below
    // needs m_scroll, which it resizes.
    applyColors();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &BoardColumnEditor::save);
    connect(m_add, &QPushButton::clicked, this, &BoardColumnEditor::add);
    rebuildRows();
}

// Returns -1 for an unknown row. The callers take that as nothing to do, which covers an id whose
// draft has already been removed.
qsizetype BoardColumnEditor::indexOf(const QUuid &row) const
{
    for (qsizetype i = 0; i < m_edits.size(); ++i)
        if (m_edits.at(i).id == row)
            return i;
    return -1;
}

// Recolours the widgets that survive a rebuild. The colour is written into each label's own
// palette, so it doesn't follow the scheme by itself and this has to run again when the palette
// changes.
void BoardColumnEditor::applyColors()
{
    m_add->setIcon(ui::Symbols::icon(QStringLiteral("plus"), this));
    const QColor secondary = ui::Theme::secondary(this);
    for (QLabel *label : findChildren<QLabel *>()) {
        if (!label->property("secondary").toBool())
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
    }
}

void BoardColumnEditor::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // m_rows is null until the constructor has made it. The palettes set by applyColors belong to
    // child labels, so their change events go to those labels and don't come back here.
    if (event->type() == QEvent::PaletteChange && m_rows) {
        applyColors();
        rebuildRows();
    }
}

void BoardColumnEditor::setMessage(const QString &message)
{
    m_message = message;
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
}

void BoardColumnEditor::move(const QUuid &row, int offset)
{
    const qsizetype from = indexOf(row);
    if (from < 0)
        return;
    const qsizetype to = from + offset;
    // With three rows, moving index 0 by -1 gives -1 and moving index 2 by +1 gives 3; both are
    // refused, so rows don't wrap around the ends.
    if (to < 0 || to >= m_edits.size())
        return;
    m_edits.swapItemsAt(from, to);
    setMessage(QString());
    rebuildRows();
}

QString BoardColumnEditor::occupiedMessage(const QString &column)
{
    return QStringLiteral("Move the clips from “") + column
           + QStringLiteral("” to another column before removing it. Clips kept for Undo count too.");
}

void BoardColumnEditor::remove(const QUuid &row)
{
    const qsizetype index = indexOf(row);
    if (index < 0)
        return;
    // Tested before the store is asked, so a last row gets kKeepOne even if its column also holds
    // clips.
    if (m_edits.size() < 2) {
        setMessage(kKeepOne);
        return;
    }
    // The count goes by the stored name, not the typed one: if "Done" has been renamed to
    // "Shipped" here, its clips are still under "Done" until the save. A row added in this dialog
    // has no original name and skips the check. The reference points into m_edits, so it must not
    // be used after removeIf.
    const std::optional<QString> &original = m_edits.at(index).originalName;
    if (original && m_store.boardColumns().clipCount(m_collectionID, *original) > 0) {
        setMessage(occupiedMessage(*original));
        return;
    }
    m_edits.removeIf([&row](const BoardColumnDraft &draft) { return draft.id == row; });
    setMessage(QString());
    rebuildRows();
}

// Fills gaps: with "New column" and "New column 3" present, the loop tries 2, finds it free and
// returns "New column 2". It ends because the set of taken names is finite.
QString BoardColumnEditor::nextColumnName(const QList<BoardColumnDraft> &edits)
{
    QSet<QString> taken;
    for (const BoardColumnDraft &draft : edits)
        taken.insert(draft.name.trimmed());
    const QString base = QStringLiteral("New column");
    if (!taken.contains(base))
        return base;
    for (int n = 2;; ++n) {
        const QString name = base + u' ' + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

void BoardColumnEditor::add()
{
    if (m_edits.size() >= kMaxColumns)
        return;
    // The missing original name marks a column that the library doesn't have yet; remove() and
    // buildRow both go by it.
    m_edits.append(BoardColumnDraft(std::nullopt, nextColumnName(m_edits), newUuid()));
    setMessage(QString());
    rebuildRows();
}

void BoardColumnEditor::setName(const QUuid &row, const QString &name)
{
    const qsizetype index = indexOf(row);
    if (index < 0 || m_edits.at(index).name == name)
        return;
    m_edits[index].name = name;
    // While the user types, the field already holds this text, and setting it again would send the
    // cursor to the end. The write serves calls from code, and it doesn't loop back because
    // setText doesn't emit textEdited.
    if (auto *field = m_rows->findChild<QLineEdit *>(QStringLiteral("row-field-") + uuidText(row)))
        if (field->text() != name)
            field->setText(name);
    // The labels are changed in place, since a rebuild would replace the field being typed in.
    updateRowLabels(row);
}

namespace {

// Apart from the store, the arguments are taken by value: the coroutine can go on after save() has
// returned, and references to the dialog's members would dangle if it were deleted meanwhile. The
// store is held by reference and has to outlive the write.
QCoro::Task<void> saveColumns(QPointer<BoardColumnEditor> editor, ClipStore &store, QUuid collection,
                              QStringList expected, QList<BoardColumnDraft> edits,
                              std::function<void(const QString &)> finished)
{
    QString failure;
    try {
        QCoro::Task<void> saving = store.boardColumns().update(collection, std::move(expected), std::move(edits), Clock::now());
        // An error raised during the write comes out at this co_await, so it has to stay inside
        // the try.
        co_await saving;
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The dialog may have been deleted during the wait, and the callback uses it without a check
    // of its own.
    if (editor)
        finished(failure);
}

} // namespace

void BoardColumnEditor::save()
{
    // save() is public, so disabling the button alone wouldn't keep a second write from starting.
    if (m_saving)
        return;
    m_saving = true;
    m_save->setEnabled(false);
    QPointer<BoardColumnEditor> self(this);
    saveColumns(self, m_store, m_collectionID, m_originalColumns, m_edits, [self](const QString &failure) {
        // Reset before the outcome is looked at, so that a refused save can be tried again.
        self->m_saving = false;
        self->m_save->setEnabled(true);
        // Null means success, and an empty string isn't null: an exception whose what() is ""
        // still counts as a failure.
        if (failure.isNull()) {
            emit self->saved();
            self->accept();
        } else {
            self->setMessage(kSavePrefix + failure);
        }
    });
}

void BoardColumnEditor::rebuildRows()
{
    // Rows are rebuilt from a click on one of their own buttons: they go once that returns.
    ui::discardItems(m_rowLayout);
    for (qsizetype i = 0; i < m_edits.size(); ++i) {
        QWidget *row = buildRow(i);
        m_rowLayout->addWidget(row);
        // Shown now, not later from the event loop, so that the list's height counts it.
        row->show();
    }
    // Takes up spare height, so that a few rows stay together at the top.
    m_rowLayout->addStretch();
    m_add->setEnabled(m_edits.size() < kMaxColumns);
    // The list is as tall as its rows, up to kListHeight; beyond that it scrolls.
    m_rows->adjustSize();
    // The area has no frame, so a hint of 120 gives 120 + 0 + 2 = 122; from a hint of 348 on, the
    // result stays at 350.
    m_scroll->setFixedHeight(qMin(kListHeight, m_rows->sizeHint().height() + 2 * m_scroll->frameWidth() + 2));
}

// Finds the buttons by the object names given in buildRow, so the prefixes must match in both
// places. A button that isn't found is skipped.
void BoardColumnEditor::updateRowLabels(const QUuid &row)
{
    const qsizetype index = indexOf(row);
    if (index < 0)
        return;
    const QString key = uuidText(row);
    const QString &name = m_edits.at(index).name;
    if (auto *up = m_rows->findChild<QPushButton *>(QStringLiteral("row-up-") + key))
        up->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" left"));
    if (auto *down = m_rows->findChild<QPushButton *>(QStringLiteral("row-down-") + key))
        down->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" right"));
    if (auto *remove = m_rows->findChild<QPushButton *>(QStringLiteral("row-remove-") + key))
        remove->setAccessibleName(QStringLiteral("Remove ") + name);
}

QWidget *BoardColumnEditor::buildRow(qsizetype index)
{
    // This reference serves during the build. The handlers live longer and capture a copy of the
    // id; a captured index would mean another draft once the list had changed.
    const BoardColumnDraft &draft = m_edits.at(index);
    const QUuid id = draft.id;
    const QString key = uuidText(id);
    auto *row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("board-column-row-") + key);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *field = new QLineEdit(draft.name, row);
    field->setObjectName(QStringLiteral("row-field-") + key);
    field->setPlaceholderText(QStringLiteral("Column name"));
    // The stored name doesn't change while the user types, which keeps this text and the
    // identifier below steady. For a new row this reads "new column" and the identifier uses the
    // row's id.
    field->setAccessibleName(QStringLiteral("Name for ") + draft.originalName.value_or(QStringLiteral("new column")));
    field->setProperty("identifier", QStringLiteral("board-column-name-") + draft.originalName.value_or(key));
    connect(field, &QLineEdit::textEdited, this, [this, id](const QString &text) { setName(id, text); });
    layout->addWidget(field, 1);

    auto *up = symbolButton(QStringLiteral("arrow.up"), QStringLiteral("↑"), this, row);
    up->setObjectName(QStringLiteral("row-up-") + key);
    up->setEnabled(index > 0);
    connect(up, &QPushButton::clicked, this, [this, id] { move(id, -1); });
    auto *down = symbolButton(QStringLiteral("arrow.down"), QStringLiteral("↓"), this, row);
    down->setObjectName(QStringLiteral("row-down-") + key);
    // With three rows, index 2 gives 3 < 3, so the last row can't go down; a lone row has both
    // arrows off.
    down->setEnabled(index + 1 < m_edits.size());
    connect(down, &QPushButton::clicked, this, [this, id] { move(id, +1); });
    auto *remove = symbolButton(QStringLiteral("minus.circle"), QStringLiteral("−"), this, row);
    remove->setObjectName(QStringLiteral("row-remove-") + key);
    // this-> is needed because the local button hides the method of the same name.
    connect(remove, &QPushButton::clicked, this, [this, id] { this->remove(id); });
    layout->addWidget(up);
    layout->addWidget(down);
    layout->addWidget(remove);
    // The buttons' accessible names follow the name as it is typed (updateRowLabels).
    up->setAccessibleName(QStringLiteral("Move ") + draft.name + QStringLiteral(" left"));
    down->setAccessibleName(QStringLiteral("Move ") + draft.name + QStringLiteral(" right"));
    remove->setAccessibleName(QStringLiteral("Remove ") + draft.name);
    return row;
}

} // namespace ondrel
