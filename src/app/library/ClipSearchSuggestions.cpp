/*
 * Shows a scrolling row of chips that complete the token being typed in the library search. The
 * window state's signals and library changes lead to refresh(), which computes suggestions for the
 * current query, rebuilds the chips if the list differs, and sets the row's visibility. Clicking a
 * chip writes the completed query back to the state. The list of source applications is cached and
 * recomputed only when needed after a library change.
 */
#include "ClipSearchSuggestions.h"

#include "LibraryWindowState.h"
#include "store/ClipStore.h"
#include "ui/DiscardLater.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

namespace ondrel {

namespace {

constexpr int kSymbol = 12;
constexpr int kGap = 5;
constexpr int kInsetX = 10;
constexpr int kInsetY = 6;

// Used for both measuring and painting, so the width from sizeHint() fits the text drawn.
QFont chipFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

} // namespace

// --- SearchSuggestionChip ---

SearchSuggestionChip::SearchSuggestionChip(ClipSearchSuggestion suggestion, QWidget *parent)
    : QAbstractButton(parent), m_suggestion(std::move(suggestion))
{
    // ClipSearchSuggestions::chip() finds a chip by this name, so the prefix must match there.
    setObjectName(QStringLiteral("search-suggestion-") + m_suggestion.token);
    setText(m_suggestion.label);
    setAccessibleName(m_suggestion.label);
    // The row is visible only while the search has focus, so a chip that took focus on a click
    // could hide the row.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SearchSuggestionChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(font()));
    const int height = std::max(metrics.height(), kSymbol) + 2 * kInsetY;
    // A label 40 pixels wide gives 10 + 12 + 5 + 40 + 10 = 77.
    return {kInsetX + kSymbol + kGap + metrics.horizontalAdvance(m_suggestion.label) + kInsetX, height};
}

void SearchSuggestionChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SearchSuggestionChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SearchSuggestionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    // The half-pixel inset keeps the antialiased edge inside the widget, and a radius of half the
    // height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Theme::surface(scheme));
    painter.drawRoundedRect(box, radius, radius);
    // The pressed tint takes precedence over the hover tint.
    if (isDown() || m_hovered) {
        painter.setBrush(ui::Theme::withOpacity(ui::Theme::primary(scheme), isDown() ? 0.14 : 0.06));
        painter.drawRoundedRect(box, radius, radius);
    }
    const QColor color = ui::Theme::primary(scheme);
    const QRect symbol(kInsetX, (height() - kSymbol) / 2, kSymbol, kSymbol);
    painter.drawPixmap(symbol, ui::Symbols::pixmap(m_suggestion.icon, kSymbol, color, devicePixelRatioF()));
    painter.setFont(chipFont(font()));
    painter.setPen(color);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The symbol covers 10
    // to 21, so the label starts at 27, and a chip 77 wide leaves it 77 - 21 - 1 - 5 - 10 = 40
    // pixels.
    const QRect label(symbol.right() + 1 + kGap, 0, width() - symbol.right() - 1 - kGap - kInsetX, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_suggestion.label);
}

// --- ClipSearchSuggestions ---

ClipSearchSuggestions::ClipSearchSuggestions(LibraryWindowState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("search-suggestions"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(28, 0, 28, 8);
    outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("Search suggestions"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The strip keeps its own width and can be wider than the view, so refresh() has to size it by
    // hand.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below takes ownership.
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    m_chips = new QHBoxLayout(m_strip);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(6);
    m_chips->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_scroll->setWidget(m_strip);
    outer->addWidget(m_scroll);
    setVisible(false);

    connect(&state, &LibraryWindowState::derived, this, &ClipSearchSuggestions::refresh);
    connect(&state, &LibraryWindowState::searchFocusedChanged, this, &ClipSearchSuggestions::refresh);
    connect(&state.store(), &ClipStore::snapshotChanged, this, &ClipSearchSuggestions::onLibraryChanged);
    refresh();
}

SearchSuggestionChip *ClipSearchSuggestions::chip(const QString &token) const
{
    return m_strip->findChild<SearchSuggestionChip *>(QStringLiteral("search-suggestion-") + token);
}

void ClipSearchSuggestions::onLibraryChanged(const LibrarySnapshot &, const LibraryChange &change)
{
    // A change that inserts, removes or updates nothing and is no reset leaves the cache and chips
    // alone.
    if (change.inserted.isEmpty() && change.removed.isEmpty() && change.updated.isEmpty() && !change.reset)
        return;
    m_applicationsStale = true;
    // The chips follow the library while a token is being completed.
    if (!m_suggestions.isEmpty() || ClipSearchCompletion::pendingRange(m_state.query())) {
        // Clearing both makes refresh() compute again although the query text is the same. A
        // non-empty result then differs from the cleared list and rebuilds the chips; an empty one
        // just hides the row.
        m_query.clear();
        m_suggestions.clear();
        refresh();
    }
}

// Collects the sources on first use after a change, so a run of library changes costs one pass
// over the clips. The reference points to the member and shows later recomputations.
const QStringList &ClipSearchSuggestions::applications()
{
    if (m_applicationsStale) {
        m_applications = ClipSearchCompletion::distinctSources(m_state.store().clips());
        m_applicationsStale = false;
    }
    return m_applications;
}

void ClipSearchSuggestions::refresh()
{
    const QString &query = m_state.query();
    // A focus change with the same query and existing suggestions skips to the visibility update.
    // An empty list is computed again each time.
    if (query != m_query || m_suggestions.isEmpty()) {
        m_query = query;
        QList<ClipSearchSuggestion> next;
        // With no token pending the list stays empty, and the application list is not gathered.
        if (ClipSearchCompletion::pendingRange(query))
            next = ClipSearchCompletion::suggestions(query, applications());
        // An equal list keeps the existing chips and the scroll position.
        if (next != m_suggestions) {
            m_suggestions = std::move(next);
            // This may run inside a chip's own click.
            ui::discardItems(m_chips);
            for (const ClipSearchSuggestion &suggestion : m_suggestions) {
                auto *chip = new SearchSuggestionChip(suggestion, m_strip);
                // The suggestion is copied into the handler because m_suggestions may be replaced
                // while the chip lives. The query is read at the click, so the completion applies
                // to the current text.
                connect(chip, &QAbstractButton::clicked, this, [this, suggestion] {
                    m_state.setQuery(ClipSearchCompletion::applying(suggestion, m_state.query()));
                });
                m_chips->addWidget(chip);
                // Shown now: a layout shows the new children of a visible strip only later, and
                // the strip's size below counts only the chips on show.
                chip->show();
            }
            // Must follow the loop: the strip is sized from its new chips, the view takes that
            // height, and scrolling returns to the first chip.
            m_strip->adjustSize();
            m_scroll->setFixedHeight(m_strip->sizeHint().height());
            m_scroll->horizontalScrollBar()->setValue(0);
        }
    }
    setVisible(m_state.searchFocused() && !m_suggestions.isEmpty());
}

} // namespace ondrel
