/*
 * Records one key combination and reports it by signal. A press is claimed in event() before
 * shortcuts see it, then keyPressEvent() reads its key code and modifier mask and ends in
 * recorded, cancelled or refused; modifier keys alone end in none of them. The key code comes from
 * the X keycode through m_baseKeysym, or from Qt's key when there is no keycode, and then through
 * KeyMap. The field stores nothing of what was pressed.
 */
#include "ShortcutRecorder.h"

#include "KeyMap.h"
#include "model/Models.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>

namespace ondrel {

namespace {

constexpr quint32 kEscapeCode = 53;

// The keysym of a key as the toolkit names it, for a press without an X keycode: the keys the
// stored shortcuts name.
std::optional<quint32> keysymOfQtKey(int key)
{
    // In this range Qt's key values equal the ASCII characters, with letters in upper case:
    // Qt::Key_Q (0x51) becomes 'q' (0x71), as KeyMap's table has it.
    if (key >= 0x20 && key <= 0x7e)
        return quint32(key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key);
    switch (key) {
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; both are the same physical key.
    case Qt::Key_Backtab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_Delete:
        return 0xffff;
    default:
        break;
    }
    // Both numberings are consecutive, so the offset carries over: F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
        return quint32(0xffbe + (key - Qt::Key_F1));
    return std::nullopt;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(KeysymOfKey baseKeysym, QWidget *parent)
    : QWidget(parent), m_baseKeysym(std::move(baseKeysym))
{
    setObjectName(QStringLiteral("shortcut-recorder"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Shortcut recorder"));
    setFixedSize(160, 24);
}

void ShortcutRecorder::setCaption(const QString &caption)
{
    m_caption = caption;
    // The caption is painted by hand, so assistive tools can read it only through this
    // description.
    setAccessibleDescription(caption);
    update();
}

QSize ShortcutRecorder::sizeHint() const
{
    return {160, 24};
}

std::optional<quint32> ShortcutRecorder::keyCodeOf(const QKeyEvent &event) const
{
    std::optional<quint32> keysym;
    // With a scan code, the layout lookup alone decides. If it finds nothing, the press has no key
    // code; Qt's key is not tried, since it may name the typed character instead of the key.
    if (event.nativeScanCode() != 0 && m_baseKeysym)
        keysym = m_baseKeysym(event.nativeScanCode());
    if (!keysym && event.nativeScanCode() == 0)
        keysym = keysymOfQtKey(event.key());
    if (!keysym)
        return std::nullopt;
    return KeyMap::keyCode(*keysym);
}

quint32 ShortcutRecorder::maskOf(Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Shift gives 0x1000 + 0x200 = 0x1200. Other Qt modifier flags add no bit.
    quint32 mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= Shortcut::kCommand;
    if (modifiers & Qt::ShiftModifier)
        mask |= Shortcut::kShift;
    if (modifiers & Qt::AltModifier)
        mask |= Shortcut::kOption;
    if (modifiers & Qt::ControlModifier)
        mask |= Shortcut::kControl;
    return mask;
}

bool ShortcutRecorder::systemCombination(quint32 keyCode, quint32 mask)
{
    static constexpr std::array<quint32, 5> kept{4, 12, 13, 48, 49};
    // The mask must equal Command exactly: key 12 with 0x100 is kept by the system, while 0x300,
    // with Shift added, may be recorded.
    return mask == Shortcut::kCommand && std::find(kept.cbegin(), kept.cend(), keyCode) != kept.cend();
}

bool ShortcutRecorder::event(QEvent *event)
{
    // Every combination pressed here is the recorder's, before any shortcut of the window or the
    // application (Ctrl+Q, Ctrl+W, Escape closing the sheet).
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press instead
        // of triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    // Accepted whatever follows, so that a refused press does not travel on to the parent widget.
    event->accept();
    // A modifier pressed on its way to a combination is no press of its own.
    if (isModifierKey(event->key()))
        return;
    const std::optional<quint32> code = keyCodeOf(*event);
    // Tested before the modifiers, so Escape cancels with or without them. A missing code never
    // equals the constant and goes on to the refusal below.
    if (code == kEscapeCode) {
        emit cancelled();
        return;
    }
    if (!code || *code > 127) {
        refuse();
        return;
    }
    const quint32 held = maskOf(event->modifiers());
    // Shift alone is not enough: Shift+A would otherwise be recorded and block a capital letter.
    if (!(held & (Shortcut::kCommand | Shortcut::kOption | Shortcut::kControl))) {
        refuse();
        return;
    }
    if (systemCombination(*code, held)) {
        refuse();
        return;
    }
    emit recorded(*code, held);
}

void ShortcutRecorder::refuse()
{
    QApplication::beep();
    emit refused();
}

void ShortcutRecorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the layout of this turn: a recorder taken away before then asks for nothing.
    QTimer::singleShot(0, this, [self = QPointer<ShortcutRecorder>(this)] {
        if (self && self->isVisible() && self->window())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void ShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of a 1-pixel pen in the middle of the edge pixels, so
    // the line stays sharp and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    p.fillPath(path, ui::Theme::canvas(this));
    // Qt repaints a focusable widget when its focus changes, so the accent frame follows without a
    // handler here.
    p.setPen(QPen(hasFocus() ? ui::Theme::accent() : ui::Theme::border(this), hasFocus() ? 1.5 : 1));
    p.drawPath(path);
    p.setPen(ui::Theme::secondary(this));
    p.setFont(ui::pixelFont(font(), 11));
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}

} // namespace ondrel
