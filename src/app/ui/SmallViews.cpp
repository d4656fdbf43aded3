/*
 * Provides a name label, two self-painting buttons and the placeholder for an empty list. The
 * buttons build on QAbstractButton, which handles the clicks, and supply their own size and
 * painting. The placeholder creates its labels and button once; after that refresh() rewrites the
 * texts from the search flag and the store's preferences whenever either changes.
 */
#include "SmallViews.h"

#include "store/ClipStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel::ui {

Brand::Brand(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(QStringLiteral("Ondrel"), this);
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);
    setAccessibleName(QStringLiteral("Ondrel"));
}

ToolButton::ToolButton(const QString &icon, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(title);
    setAccessibleName(title);
    // Derived from the title, so "Copy Link" becomes "copy-link": changing a title also changes
    // the name that findChild or a style sheet would use.
    setObjectName(title.toLower().replace(u' ', u'-'));
}

QSize ToolButton::sizeHint() const { return {32, 32}; }

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, m_icon.left(1));
}

FilterPill::FilterPill(const QString &label, std::optional<QString> color, QWidget *parent)
    : QAbstractButton(parent), m_color(std::move(color))
{
    setText(label);
    setAccessibleName(label);
}

void FilterPill::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize FilterPill::sizeHint() const
{
    // The text is painted centred, so the extra 30 and 16 pixels become margins: 15 on each side,
    // 8 above and below.
    return {fontMetrics().horizontalAdvance(text()) + 30, fontMetrics().height() + 16};
}

void FilterPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

EmptyLibrary::EmptyLibrary(ClipStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    m_symbol = new QLabel(this);
    m_title = new QLabel(this);
    m_message = new QLabel(this);
    m_button = new QPushButton(this);
    for (QLabel *label : {m_symbol, m_title, m_message}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addWidget(m_button, 0, Qt::AlignCenter);
    column->addStretch();
    connect(m_button, &QPushButton::clicked, this, &EmptyLibrary::actionTriggered);
    // With `this` as context the connection ends with the widget; the store is held by reference
    // and must outlive it.
    connect(&m_store, &ClipStore::snapshotChanged, this, [this] { refresh(); });
    refresh();
}

void EmptyLibrary::setSearching(bool searching)
{
    m_searching = searching;
    refresh();
}

void EmptyLibrary::refresh()
{
    const Preferences &p = m_store.snapshot().preferences;
    m_title->setText(m_searching ? QStringLiteral("Nothing here yet") : QStringLiteral("Your next idea belongs here."));
    // Searching wins over the preferences: even with capture approved and not paused, a search
    // shows the filter hint.
    m_message->setText(m_searching ? QStringLiteral("Try another search or filter.")
                       : (p.captureApproved && !p.paused)
                           ? QStringLiteral("Copy something. We’ll keep it close.")
                           : QStringLiteral("Create a note, import a file, or save your clipboard."));
    m_button->setText(m_searching ? QStringLiteral("Clear filters") : QStringLiteral("Create a note"));
}

} // namespace ondrel::ui
