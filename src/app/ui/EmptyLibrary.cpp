/*
 * Shows a centred symbol, title, message and button, worded either for an empty library or for a
 * search without results. m_searching and the store's preferences decide the content: refresh()
 * sets the texts, restyle() the symbol and colours. The constructor runs both once the child
 * widgets exist; later setSearching() runs both, a store change only refresh() and a palette
 * change only restyle().
 */
#include "EmptyLibrary.h"

#include "Controls.h"
#include "Symbols.h"
#include "Theme.h"
#include "store/ClipStore.h"

#include <QEvent>
#include <QVBoxLayout>

namespace ondrel::ui {

EmptyLibrary::EmptyLibrary(ClipStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    // This stretch and the one added last share the spare height, which keeps the content
    // vertically centred.
    column->addStretch();
    m_symbol = new QLabel(this);
    m_title = new QLabel(this);
    m_message = new QLabel(this);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("empty-library-action"));
    makeProminent(m_button);
    m_symbol->setAccessibleName(QString());
    m_title->setFont(pixelFont(font(), 22, QFont::Medium));
    m_message->setWordWrap(true);
    for (QLabel *label : {m_symbol, m_title, m_message}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addWidget(m_button, 0, Qt::AlignCenter);
    column->addStretch();
    connect(m_button, &QPushButton::clicked, this, &EmptyLibrary::actionTriggered);
    // Only the preferences decide the message: other changes of the library cost a comparison.
    connect(&m_store, &ClipStore::snapshotChanged, this, [this] { refresh(); });
    restyle();
    refresh();
}

void EmptyLibrary::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    // The symbol's pixmap is made only in restyle(), so refreshing the texts alone would leave the
    // previous one.
    restyle();
    refresh();
}

void EmptyLibrary::changeEvent(QEvent *event)
{
    // restyle() sets palettes on the child labels, not on this widget, so it does not lead back
    // here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void EmptyLibrary::restyle()
{
    const Scheme scheme = Theme::schemeOf(this);
    // The colour is part of the pixmap, so a new scheme needs a new pixmap.
    m_symbol->setPixmap(Symbols::pixmap(symbol(), 38, Theme::secondary(scheme), devicePixelRatioF(), Symbols::Weight::ultraLight));
    // Starting from the label's own palette changes the text colour and keeps its other roles.
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(scheme));
    m_message->setPalette(secondary);
    QPalette primary = m_title->palette();
    primary.setColor(QPalette::WindowText, Theme::primary(scheme));
    m_title->setPalette(primary);
}

void EmptyLibrary::refresh()
{
    const Preferences &p = m_store.snapshot().preferences;
    const QString title = m_searching ? QStringLiteral("Nothing here yet") : QStringLiteral("Your next idea belongs here.");
    // Searching outranks the preferences. With capture approved but paused, copying would add
    // nothing, so the last message applies, as it does without approval.
    const QString message = m_searching                         ? QStringLiteral("Try another search or filter.")
                            : (p.captureApproved && !p.paused) ? QStringLiteral("Copy something. We’ll keep it close.")
                                                               : QStringLiteral("Create a note, import a file, or save your clipboard.");
    const QString button = m_searching ? QStringLiteral("Clear filters") : QStringLiteral("Create a note");
    // Texts are set only when they differ, so unrelated library changes leave the widgets
    // untouched.
    if (m_title->text() != title)
        m_title->setText(title);
    if (m_message->text() != message)
        m_message->setText(message);
    if (m_button->text() != button)
        m_button->setText(button);
}

} // namespace ondrel::ui
