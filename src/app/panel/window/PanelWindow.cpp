#include "PanelWindow.h"

#include "Workspace.h"
#include "panel/PanelService.h"
#include "panel/QuickPanel.h"
#include "panel/QuickPanelState.h"
#include "ui/AppDeps.h"
#include "ui/OffScreenDrawing.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace ondrel {

PanelWindow::PanelWindow(const AppDeps &app, bool shelf, QRect frame, QPoint slideOffset, bool reduceMotion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_app(app),
      m_shelf(shelf),
      m_frame(frame),
      m_slideOffset(slideOffset),
      m_reduceMotion(reduceMotion)
{
    setObjectName(shelf ? QStringLiteral("shelf") : QStringLiteral("quickPanel"));
    setWindowTitle(shelf ? QStringLiteral("Shelf") : QStringLiteral("Quick Paste"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QuickPanel(app, shelf, this);
    layout->addWidget(m_content);
    setGeometry(frame);
}

PanelWindow::~PanelWindow() = default;

bool PanelWindow::isFocused() const
{
    if (!isVisible())
        return false;
    platform::Workspace *workspace = m_app.workspace;
    if (const auto focused = workspace ? workspace->focusedWindow() : std::nullopt)
        return *focused != 0 && owns(QWidget::find(WId(*focused)));
    return isActiveWindow();
}

bool PanelWindow::owns(const QWidget *window) const
{
    for (const QWidget *w = window; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void PanelWindow::setDesktopStates()
{
    // The window manager reads these when the window is mapped: kept off the taskbar and the
    // pager, on every desktop, above other windows.
    if (platform::Workspace *workspace = m_app.workspace)
        workspace->markAsPanel(winId());
}

void PanelWindow::place(QRect frame, QPoint slideOffset, bool reduceMotion)
{
    m_frame = frame;
    m_slideOffset = slideOffset;
    m_reduceMotion = reduceMotion;
    resize(frame.size());
}

void PanelWindow::prepare()
{
    if (isVisible() || m_openedBefore)
        return;
    // The first showing then starts from the opening state as every later one does.
    m_openedBefore = true;
    winId();
    ensurePolished();
    if (layout())
        layout()->activate();
    // The first list is laid out, then drawn once off the screen a moment later, in a turn of
    // its own, so that the first showing finds its cards made and what they draw cached; then
    // the content sleeps as between two showings. A showing that came first keeps it awake.
    const auto drawn = [self = QPointer<PanelWindow>(this)] {
        QTimer::singleShot(kDrawAheadDelayMs, self, [self] {
            if (!self || self->isVisible())
                return;
            ui::drawOffScreen(self);
            if (!self->isVisible())
                self->m_content->suspend();
        });
    };
    QuickPanelState &state = m_content->state();
    if (!state.isStale()) {
        drawn();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&state, &QuickPanelState::derived, this, [&state, connection, drawn] {
        if (state.isStale())
            return;
        disconnect(*connection);
        drawn();
    });
}

void PanelWindow::open()
{
    if (m_animation)
        m_animation->stop();
    m_dismissing = false;
    m_wasActive = false;
    m_exposed = false;
    m_focusSeen = false;
    // The content starts this showing from its opening state (the first one did on building).
    if (std::exchange(m_openedBefore, true))
        m_content->reopen();
    // A compositing manager may have come or gone since the last showing.
    if (platform::Workspace *workspace = m_app.workspace)
        if (const std::optional<bool> compositing = workspace->isCompositing())
            m_content->setRoundedCorners(*compositing);
    winId(); // the native window, unmapped, so its states can be set before it shows
    if (windowHandle())
        windowHandle()->installEventFilter(this);
    setDesktopStates();
    if (m_reduceMotion) {
        setWindowOpacity(1.0);
        move(m_frame.topLeft());
    } else {
        setWindowOpacity(0.0);
        move(m_frame.topLeft() + m_slideOffset);
    }
    show();
    raise();
    // A window still on the screen (it was fading out) asks now; one being mapped, once exposed.
    m_focusOnExpose = !m_onScreen;
    if (m_onScreen)
        askForFocus();
    if (!m_reduceMotion)
        animate(kOpeningMs, 1.0, m_frame.topLeft(), false);
}

void PanelWindow::askForFocus()
{
    m_focusOnExpose = false;
    activateWindow();
}

void PanelWindow::dismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_focusOnExpose = false;
    if (m_reduceMotion || !isVisible()) {
        closed();
        return;
    }
    animate(kClosingMs, 0.0, m_frame.topLeft() + m_slideOffset, true);
}

void PanelWindow::animate(int milliseconds, double opacity, QPoint position, bool closing)
{
    if (m_animation)
        m_animation->stop();
    auto *group = new QParallelAnimationGroup(this);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(milliseconds);
    fade->setEndValue(opacity);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    auto *slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(milliseconds);
    slide->setEndValue(position);
    slide->setEasingCurve(closing ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
    if (closing)
        fade->setEasingCurve(QEasingCurve::InCubic);
    group->addAnimation(fade);
    group->addAnimation(slide);
    if (closing)
        connect(group, &QAbstractAnimation::finished, this, &PanelWindow::closed);
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelWindow::closed()
{
    hide();
    m_onScreen = false;
    m_content->suspend();
}

void PanelWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || m_dismissing)
        return;
    if (isActiveWindow()) {
        m_wasActive = true;
        m_focusSeen = true;
        return;
    }
    if (!m_wasActive)
        return;
    // Decided once the new active window is known: a sheet or menu of the panel's own keeps it.
    QTimer::singleShot(0, this, [this] {
        if (m_dismissing || isActiveWindow())
            return;
        if (owns(QApplication::activeWindow()) || owns(QApplication::activePopupWidget()))
            return;
        emit focusLost();
    });
}

void PanelWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape that the content left unhandled closes the panel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_app.panel.closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        m_onScreen = isVisible() && windowHandle()->isExposed();
        if (m_onScreen && m_focusOnExpose && !m_dismissing)
            askForFocus();
        if (m_onScreen && !m_exposed) {
            m_exposed = true;
            emit exposed();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ondrel
