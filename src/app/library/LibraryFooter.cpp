/*
 * Lays out every control of the footer once, in a single row, and afterwards only changes texts,
 * visibility and enabled state. Signals from the store, the Multi-Clip session, the sheets and the
 * window state all lead to schedule(), which starts a zero-interval timer that runs sync(). Clicks
 * go the other way, to the store, the session or the library commands, and their effect comes back
 * through those signals. The small widget classes at the top do their own painting, so that text,
 * chevron and focus ring follow the theme.
 */
#include "LibraryFooter.h"

#include "LibraryWindowState.h"
#include "clips/LibraryCommands.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "ui/AppDeps.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace ondrel {

namespace {

constexpr int kSideInset = 28;
constexpr int kSpacing = 10;

using ui::pixelFont;

// A square symbol button of the footer. While a symbol is neither drawn by us nor found in the
// desktop's icon theme, it shows a text glyph in its place rather than an empty square.
class SymbolButton : public ui::ToolButton {
public:
    SymbolButton(const QString &symbol, const QString &title, QString glyph, QWidget *parent)
        : ui::ToolButton(symbol, title, parent), m_glyph(std::move(glyph))
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ui::ToolButton::paintEvent(event);
        // The base class has already painted the button. The glyph is added only when both symbol
        // lookups fail, and not at all when no glyph was given.
        if (m_glyph.isEmpty() || ui::Symbols::has(symbol())
            || !QIcon::fromTheme(ui::Symbols::themeName(symbol())).isNull())
            return;
        QPainter painter(this);
        QColor color = ui::Theme::primary(this);
        // The glyph is drawn by hand, so its disabled look has to be made here as well.
        if (!isEnabled())
            color = ui::Theme::withOpacity(color, 0.35);
        painter.setPen(color);
        painter.setFont(pixelFont(font(), 14));
        painter.drawText(rect(), Qt::AlignCenter, m_glyph);
    }

private:
    QString m_glyph;
};

// A bordered text button of the footer, in the look of the window's other buttons: the title
// on a rounded surface, a light wash under the pointer and while pressed, a chevron when it
// opens a menu.
class FooterButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    static constexpr int kHeight = 28;
    static constexpr qreal kRadius = 8;
    static constexpr int kChevron = 14; // room for the menu chevron

protected:
    // Paints the whole button without calling the base class, so each state needs its own step
    // here: pointer, pressed, disabled, menu and focus. The order matters, as later steps draw
    // over earlier ones.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::Scheme scheme = ui::Theme::schemeOf(this);
        // Half a pixel inwards on each side keeps the antialiased edge inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::Theme::surface(scheme));
        painter.drawRoundedRect(box, kRadius, kRadius);
        // A pressed button gets the stronger wash, 0.14 against 0.06 under the pointer; a disabled
        // one gets none.
        if (isEnabled() && (isDown() || underMouse())) {
            painter.setBrush(ui::Theme::withOpacity(ui::Theme::primary(scheme), isDown() ? 0.14 : 0.06));
            painter.drawRoundedRect(box, kRadius, kRadius);
        }
        QColor color = ui::Theme::primary(scheme);
        if (!isEnabled())
            color = ui::Theme::withOpacity(color, 0.35);
        painter.setPen(color);
        painter.setFont(font());
        QRect text = rect();
        if (menu()) {
            // The text area loses 10 pixels on the right (-14 + 4), which moves the centred title
            // 5 pixels left, away from the chevron.
            text.adjust(0, 0, -kChevron + 4, 0);
            // The lower point of the chevron. On a button 100 wide and 28 high it lies at (86,
            // 16), and the arms start at (82.5, 12.5) and (89.5, 12.5).
            const QPointF tip(width() - kChevron, height() / 2.0 + 2);
            QPen pen(color, 1.5);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.drawPolyline(QList<QPointF>{tip + QPointF(-3.5, -3.5), tip, tip + QPointF(3.5, -3.5)});
            // Back to the plain pen, since the title is drawn next.
            painter.setPen(color);
        }
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, this->text());
        if (hasFocus()) {
            painter.setPen(QPen(ui::Theme::accent(), 2));
            painter.setBrush(Qt::NoBrush);
            // The ring is 2 pixels wide and centred on its path, so the path moves in by 1 to stay
            // within the box. The radius shrinks by the same amount to keep the corners parallel.
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        }
    }
    void enterEvent(QEnterEvent *event) override
    {
        // The wash depends on underMouse(), so entering has to ask for a repaint, and leaving
        // likewise.
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QPushButton::leaveEvent(event);
    }
};

// Room on both sides of a button's title (and for the chevron of a menu).
void fitTitle(QPushButton *button, const QString &title)
{
    button->setText(title);
    // A title 60 pixels wide gives a minimum of 88, or 102 with a menu. The menu must already be
    // set for its share to count, so a button that gets one later has to be fitted again.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(title) + 28
                            + (button->menu() ? FooterButton::kChevron : 0));
}

QPushButton *textButton(const QString &title, const QString &identifier, QWidget *parent)
{
    auto *button = new FooterButton(parent);
    button->setFixedHeight(FooterButton::kHeight);
    button->setCursor(Qt::PointingHandCursor);
    fitTitle(button, title);
    button->setObjectName(identifier);
    // Inside a dialog, push buttons become automatic defaults; turning this off keeps Return from
    // pressing a footer button that way.
    button->setAutoDefault(false);
    // Reached by Tab only: a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QString escapedMenuText(QString text)
{
    // Menu items read a single '&' as a mnemonic, so "R&D" is passed as "R&&D".
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

// --- FooterText ---

FooterText::FooterText(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FooterText::setTone(Tone tone, int pixelSize)
{
    m_tone = tone;
    setFont(pixelFont(font(), pixelSize));
    // A change of tone alone does not touch the label's own properties, so the repaint is
    // requested here.
    update();
}

QSize FooterText::minimumSizeHint() const
{
    // Narrow enough to give way to the buttons; the text is then cut with an ellipsis.
    return {std::min(sizeHint().width(), 40), sizeHint().height()};
}

// Replaces the label's own painting, which would clip a long line instead of shortening it. Only
// the drawn line is changed; text() keeps the full message with its line breaks.
void FooterText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_tone == Tone::accent ? ui::Theme::accent() : ui::Theme::secondary(this));
    // One line: line breaks in a message read as spaces.
    QString line = text();
    line.replace(u'\n', u' ');
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(line, Qt::ElideRight, width()));
}

// --- LibraryFooter ---

LibraryFooter::LibraryFooter(LibraryWindowState &state, const AppDeps &app, LibraryCommands &commands,
                             QWidget *parent)
    : QWidget(parent), m_state(state), m_app(app), m_commands(commands)
{
    setObjectName(QStringLiteral("library-footer"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSideInset, 0, kSideInset, 0);
    row->setSpacing(kSpacing);

    ClipStore &store = app.store;

    m_status = new FooterText(this);
    m_status->setObjectName(QStringLiteral("library-status"));
    row->addWidget(m_status);

    m_finish = textButton(QStringLiteral("Finish"), QStringLiteral("finish-multi-clip"), this);
    connect(m_finish, &QPushButton::clicked, this, [this] { m_app.store.multiClip().finish(); });
    row->addWidget(m_finish);
    m_cancel = textButton(QStringLiteral("Cancel"), QStringLiteral("cancel-multi-clip"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_app.store.multiClip().cancel(); });
    row->addWidget(m_cancel);

    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("dismiss-message"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss message"));
    m_dismiss->setToolTip(QStringLiteral("Dismiss message"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setFocusPolicy(Qt::TabFocus);
    m_dismiss->setIcon(ui::Symbols::icon(QStringLiteral("xmark"), ui::Theme::accent()));
    m_dismiss->setIconSize(QSize(12, 12));
    m_dismiss->setFixedSize(22, 22);
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_app.store.clearToast(); });
    row->addWidget(m_dismiss);

    // The stretch parts the row: status, session buttons and dismiss button stay left, undo, batch
    // actions and hint go right.
    row->addStretch(1);

    m_undo = textButton(QStringLiteral("Undo delete"), QStringLiteral("undo-delete"), this);
    connect(m_undo, &QPushButton::clicked, this, [this] { m_commands.undo(); });
    row->addWidget(m_undo);

    // The selection bar. Its buttons sit in the footer's own row, so that showing or hiding
    // them lays out one row once.
    m_copy = textButton(QStringLiteral("Copy"), QStringLiteral("copy-selection"), this);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_commands.copySelection(); });
    row->addWidget(m_copy);

    m_move = textButton(QStringLiteral("Move"), QStringLiteral("move-selection"), this);
    m_moveMenu = new QMenu(m_move);
    m_moveMenu->setObjectName(QStringLiteral("move-selection-menu"));
    connect(m_moveMenu, &QMenu::aboutToShow, this, &LibraryFooter::buildMoveMenu);
    m_move->setMenu(m_moveMenu);
    // The first fitting in textButton ran before the menu was set, so the title is fitted again to
    // add the chevron's room.
    fitTitle(m_move, m_move->text());
    row->addWidget(m_move);

    m_combine = textButton(QStringLiteral("Combine"), QStringLiteral("combine-selection"), this);
    m_combine->setToolTip(QStringLiteral("Save an ordered combined clip"));
    connect(m_combine, &QPushButton::clicked, this, [this] { m_commands.combineSelection(); });
    row->addWidget(m_combine);

    m_earlier = new SymbolButton(QStringLiteral("arrow.up"), QStringLiteral("Move selected earlier"),
                                 QStringLiteral("↑"), this);
    // A step of -1 moves the selection earlier and 1 moves it later.
    connect(m_earlier, &QAbstractButton::clicked, this, [this] { m_commands.shiftSelection(-1); });
    row->addWidget(m_earlier);
    m_later = new SymbolButton(QStringLiteral("arrow.down"), QStringLiteral("Move selected later"),
                               QStringLiteral("↓"), this);
    connect(m_later, &QAbstractButton::clicked, this, [this] { m_commands.shiftSelection(1); });
    row->addWidget(m_later);

    m_delete = new SymbolButton(QStringLiteral("trash"), QStringLiteral("Delete selected"), QString(), this);
    m_delete->setObjectName(QStringLiteral("delete-selection"));
    m_delete->setAccessibleName(QStringLiteral("Delete selected clips"));
    connect(m_delete, &QAbstractButton::clicked, this,
            [this] {
                // The state is refreshed first, so the identifiers handed to the delete request
                // are read after that call and not before it.
                m_state.refresh();
                m_commands.requestDelete(m_state.selection().ids);
            });
    row->addWidget(m_delete);

    m_hint = new FooterText(this);
    m_hint->setObjectName(QStringLiteral("keyboard-hint"));
    m_hint->setTone(FooterText::Tone::secondary, 10);
    row->addWidget(m_hint);

    // With an interval of zero the timer fires when control returns to the event loop, after the
    // code that emitted the signals has finished.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &LibraryFooter::sync);
    connect(&store, &ClipStore::toastChanged, this, &LibraryFooter::schedule);
    connect(&store.multiClip(), &MultiClip::sessionChanged, this, &LibraryFooter::schedule);
    connect(&store, &ClipStore::canUndoDeletionChanged, this, &LibraryFooter::schedule);
    connect(&app.sheets, &SheetRouter::windowsChanged, this, &LibraryFooter::schedule);
    // Selection, view mode, collection on show and the sort order all come with a derivation.
    connect(&state, &LibraryWindowState::derived, this, &LibraryFooter::schedule);
    // Called directly so that the controls have their right visibility before the footer is first
    // shown, without waiting for the timer.
    sync();
}

void LibraryFooter::schedule()
{
    // A timer already running is left alone: five signals in a row still give one sync().
    if (!m_timer.isActive())
        m_timer.start();
}

// Works out the whole footer afresh from the store and the window state, with no regard to what
// changed. Any signal can therefore lead here, and calling it twice in a row gives the same
// result.
void LibraryFooter::sync()
{
    // Drops an update still waiting, since a direct call has just done its work.
    m_timer.stop();
    const ClipStore &store = m_app.store;
    const qsizetype selected = m_state.selection().ids.size();
    const auto &session = store.multiClip().session();
    const QString toast = store.toast();

    // The status line has one place and a fixed order: a running session first, then the message,
    // then the selection count or the idle text.
    if (session) {
        const qsizetype collected = session->clipIDs().size();
        const int pending = session->pending();
        QString line = QStringLiteral("Multi-Clip · ") + QString::number(collected) + u'/'
                       + QString::number(CaptureSession::kMaxSlots);
        // With 3 clips collected and 1 pending, the line starts with "Multi-Clip · 3/" and the
        // slot limit, and ends with " · 1 processing".
        if (pending > 0)
            line += QStringLiteral(" · ") + QString::number(pending) + QStringLiteral(" processing");
        m_status->setText(line);
        m_status->setTone(FooterText::Tone::accent, 11);
        // Finishing needs at least two collected clips and none still pending: 3 collected with 1
        // pending leaves the button disabled.
        m_finish->setEnabled(collected >= 2 && pending == 0);
    } else if (!toast.isEmpty()) {
        m_status->setText(toast);
        m_status->setTone(FooterText::Tone::accent, 11);
    } else {
        m_status->setText(selected > 0 ? QString::number(selected) + QStringLiteral(" selected") : kReady);
        m_status->setTone(FooterText::Tone::secondary, 10);
    }
    // The drawn line may be cut, so the accessible name carries the full text.
    m_status->setAccessibleName(m_status->text());
    m_finish->setVisible(session.has_value());
    m_cancel->setVisible(session.has_value());
    // A message set during a session is not shown, so its dismiss button is hidden too. If it is
    // still set when the session ends, both appear.
    m_dismiss->setVisible(!session && !toast.isEmpty());

    m_undo->setVisible(store.canUndoDeletion());

    const bool any = selected > 0;
    const bool manual = store.snapshot().preferences.sorting == QLatin1String("Manual");
    // One clip reads "Copy", three read "Copy 3"; the minimum width is fitted to the title each
    // time.
    fitTitle(m_copy, selected > 1 ? QStringLiteral("Copy ") + QString::number(selected) : QStringLiteral("Copy"));
    m_copy->setVisible(any);
    m_move->setVisible(any);
    // Combining takes two clips or more, while the other batch actions start at one.
    m_combine->setVisible(selected >= 2);
    // Moving earlier or later is offered only while the sort preference is "Manual".
    m_earlier->setVisible(any && manual);
    m_later->setVisible(any && manual);
    m_delete->setVisible(any);
    m_hint->setText(m_app.sheets.hasWindow(SheetRouter::Window::editor) ? kHint : kSearchHint);
    // The hint and the batch actions take turns, so they never share the row.
    m_hint->setVisible(!any);
}

QString LibraryFooter::statusText() const
{
    return m_status->text();
}

void LibraryFooter::buildMoveMenu()
{
    // The menu is filled anew on each opening, so the items of the last one go first.
    m_moveMenu->clear();
    m_moveMenu->addAction(QStringLiteral("All clips"), this, [this] { m_commands.moveSelectionToCollection(std::nullopt); });
    for (const ClipCollection &collection : m_app.store.snapshot().collections) {
        // The identifier is copied for the handler, which runs after the loop, when the reference
        // to the collection is gone.
        const QUuid id = collection.id;
        m_moveMenu->addAction(escapedMenuText(collection.name), this,
                              [this, id] { m_commands.moveSelectionToCollection(id); });
    }
    // The board view adds its columns below a separator. The state is refreshed before the columns
    // are read, and each handler keeps its own copy of the column name, unescaped.
    if (m_state.viewMode() == LibraryWindowState::kBoard) {
        m_state.refresh();
        m_moveMenu->addSeparator();
        for (const QString &column : m_state.boardColumns())
            m_moveMenu->addAction(escapedMenuText(column), this, [this, column] { m_commands.moveSelection(column); });
    }
}

void LibraryFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::canvas(this));
}

} // namespace ondrel
