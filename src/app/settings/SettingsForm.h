#pragma once

#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// The building blocks the settings tabs share: the tab's column, its serif heading, the small
// secondary notes, switches, pickers and label rows. Every control gets an object name, by
// which tests and automation find it.
namespace ondrel::settingsform {

inline QVBoxLayout *column(QWidget *tab, int spacing, int basePixels)
{
    tab->setFont(ui::pixelFont(tab->font(), basePixels));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    return layout;
}

inline QLabel *heading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = ui::pixelFont(parent->font(), 23);
    font.setStyleHint(QFont::Serif);
    font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif"), QStringLiteral("serif")});
    label->setFont(font);
    label->setContentsMargins(0, 0, 0, 4);
    label->setObjectName(QStringLiteral("settings-heading"));
    return label;
}

inline QLabel *note(QWidget *parent, const QString &text, int pixels = 11)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::pixelFont(parent->font(), pixels));
    ui::setTextColor(label, ui::Theme::secondary(parent));
    return label;
}

inline QCheckBox *toggle(QWidget *parent, const QString &text, const QString &name)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

inline QComboBox *picker(QWidget *parent, const QString &name, const QStringList &choices)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(choices);
    return box;
}

inline QPushButton *button(QWidget *parent, const QString &text, const QString &name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// A row: the label, a flexible space, then the controls. The row is a widget of its own, so
// that it can be disabled or hidden whole.
inline QWidget *row(QWidget *parent, const QString &label, std::initializer_list<QWidget *> controls)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty()) {
        auto *text = new QLabel(label, line);
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text);
    }
    layout->addStretch(1);
    for (QWidget *control : controls) {
        control->setParent(line);
        layout->addWidget(control);
    }
    return line;
}

inline QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// When the keys are with `from` or a widget inside it, gives them to `to`: a control that goes
// or hides while it holds them would pass them on down the sheet, and the sheet would scroll
// after them.
inline void handKeysOver(QWidget *from, QWidget *to)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == from || from->isAncestorOf(focused)))
        to->setFocus(Qt::OtherFocusReason);
}

// Makes `rows` (the rows of a list, in `layout` of the widget `list`) `count` long: the rows
// there stay, for the caller to show the entries now at their positions; missing rows are made
// by `make(position)` and shown at once; rows past the count leave the list at once (nothing
// finds them any more) and are deleted once the signal that may run in them is over. A row
// shown a turn later, as a layout would show it, lets the list shrink for a moment, and the
// sheet around it scrolls back to where the shorter list ends. A row that goes while it holds
// the keys hands them to the list first, so they do not travel down the sheet.
template <typename Row, typename Make>
void keepRows(QList<Row> &rows, QWidget *list, QBoxLayout *layout, qsizetype count, Make &&make)
{
    while (rows.size() > count) {
        QWidget *gone = rows.takeLast().line;
        handKeysOver(gone, list);
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    while (rows.size() < count) {
        Row row = make(rows.size());
        layout->addWidget(row.line);
        row.line->show();
        rows.append(row);
    }
}

// Sets a switch, picker or field without running its handlers: only the user's changes do.
template <typename W, typename F>
void quietly(W *widget, F &&set)
{
    const QSignalBlocker blocker(widget);
    set(widget);
}

} // namespace ondrel::settingsform
