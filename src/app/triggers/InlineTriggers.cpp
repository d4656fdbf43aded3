#include "InlineTriggers.h"

#include "util/Clock.h"
#include "util/Text.h"

#include <QTextBoundaryFinder>
#include <QTimer>

namespace ondrel {

namespace {

constexpr quint32 kBackSpace = 0xff08;
constexpr quint32 kWordModifiers =
    platform::KeyCombination::control | platform::KeyCombination::alt | platform::KeyCombination::super;

// Shift, Control, Caps Lock, Meta, Alt, Super, Hyper, the ISO level and lock keys, Mode_switch
// and Num Lock: pressed on their own they type nothing and move nothing.
bool isModifierKey(quint32 keysym)
{
    return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) || keysym == 0xff7e
           || keysym == 0xff7f;
}

// Keys that move the text cursor or end the input.
bool isResetKey(quint32 keysym)
{
    switch (keysym) {
    case 0xff0d: // Return
    case 0xff09: // Tab
    case 0xfe20: // Shift-Tab
    case 0xff1b: // Escape
    case 0xff8d: // keypad Enter
    case 0xff50: // Home
    case 0xff57: // End
    case 0xff55: // Page Up
    case 0xff56: // Page Down
    case 0xffff: // Delete
    case 0xff51: // Left
    case 0xff52: // Up
    case 0xff53: // Right
    case 0xff54: // Down
    case 0xff95: // keypad Home, Left, Up, Right, Down, Page Up, Page Down, End
    case 0xff96:
    case 0xff97:
    case 0xff98:
    case 0xff99:
    case 0xff9a:
    case 0xff9b:
    case 0xff9c:
    case 0xff9f: // keypad Delete
        return true;
    default:
        return false;
    }
}

// White space, line breaks and control characters end any trigger.
bool breaksTrigger(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// The position where the last `count` user-perceived characters of `text` begin (0 when it
// has no more than that).
qsizetype startOfLast(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toPreviousBoundary() <= 0)
            return 0;
    return finder.position();
}

} // namespace

InlineTriggers::InlineTriggers(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, [this] { m_injecting = false; });
    if (m_setup.keys) {
        connect(m_setup.keys, &platform::KeyObserver::keyPressed, this, &InlineTriggers::receive);
        connect(m_setup.keys, &platform::KeyObserver::pointerPressed, this, &InlineTriggers::reset);
        connect(m_setup.keys, &platform::KeyObserver::focusChanged, this, &InlineTriggers::focusMoved);
    }
    if (m_setup.workspace)
        connect(m_setup.workspace, &platform::Workspace::applicationActivated, this,
                [this](const platform::RunningApplication &application) {
                    m_frontIdentifier = application.identifier;
                    reset();
                });
}

InlineTriggers::~InlineTriggers()
{
    if (m_on && m_setup.keys)
        m_setup.keys->stop();
}

bool InlineTriggers::configure(bool enabled, Expansion expansion)
{
    m_expansion = std::move(expansion);
    if (!enabled) {
        if (m_on && m_setup.keys)
            m_setup.keys->stop();
        m_on = false;
        reset();
        return true;
    }
    if (m_on && m_setup.keys->isWatching())
        return true;
    m_on = false;
    reset();
    if (!m_setup.keys || !m_setup.injector || !m_setup.injector->isAvailable() || !m_setup.keys->start())
        return false;
    m_on = true;
    m_lastKey.reset();
    const auto front = m_setup.workspace ? m_setup.workspace->frontmostApplication() : std::nullopt;
    m_frontIdentifier = front ? front->identifier : QString();
    return true;
}

void InlineTriggers::reset()
{
    m_buffer.clear();
}

void InlineTriggers::focusMoved()
{
    reset();
    if (!m_on || !m_setup.workspace)
        return;
    const auto front = m_setup.workspace->frontmostApplication();
    m_frontIdentifier = front ? front->identifier : QString();
}

bool InlineTriggers::keepsNothing() const
{
    if (m_setup.secureInput && m_setup.secureInput->isActive())
        return true;
    if (!m_setup.preferences)
        return false;
    const Preferences &preferences = m_setup.preferences();
    return preferences.paused || (m_setup.workspace && preferences.ignoredApps.contains(m_frontIdentifier));
}

void InlineTriggers::receive(const platform::ObservedKey &key)
{
    // Our own keys are seen like the user's: nothing is read while typing.
    if (!m_on || m_injecting || isModifierKey(key.keysym))
        return;
    if (keepsNothing()) {
        reset();
        return;
    }
    const Date now = Clock::now();
    if (m_lastKey && now.secondsSince(*m_lastKey) > kIdleSeconds)
        reset();
    m_lastKey = now;

    const bool wordModifier = (key.modifiers & kWordModifiers) != 0;
    if (key.keysym == kBackSpace) {
        // With Control or Alt, BackSpace deletes a whole word in most applications: what is
        // kept no longer matches the screen, so nothing of it may be counted for an erase.
        if (wordModifier)
            reset();
        else
            m_buffer.truncate(startOfLast(m_buffer, 1));
        return;
    }
    if (wordModifier || isResetKey(key.keysym) || key.text.isEmpty() || breaksTrigger(key.text)) {
        reset();
        return;
    }
    m_buffer += key.text;
    if (m_buffer.size() > kBufferLength)
        m_buffer.remove(0, startOfLast(m_buffer, kBufferLength));

    const qsizetype semicolon = m_buffer.lastIndexOf(u';');
    if (semicolon < 0 || !m_expansion)
        return;
    const std::optional<QString> replacement = m_expansion(m_buffer);
    if (!replacement)
        return;
    // The key that completed the trigger has reached the application like the others: the
    // whole trigger is on the screen, one BackSpace per character.
    const int erase = int(text::graphemeCount(QStringView(m_buffer).mid(semicolon)));
    reset();
    m_injecting = true;
    m_pendingChunks = unicodeChunks(*replacement, kChunkUnits);
    const QPointer<InlineTriggers> self(this);
    QTimer::singleShot(0, this, [self, erase] {
        if (!self)
            return;
        const bool secure = self->m_setup.secureInput && self->m_setup.secureInput->isActive();
        if (secure || !self->m_setup.injector || !self->m_setup.injector->erase(erase))
            self->m_pendingChunks.clear();
        self->typeNext();
    });
}

// One chunk per turn of the event loop, so the target and the X server keep up and the
// application stays responsive during a long replacement.
void InlineTriggers::typeNext()
{
    if (m_pendingChunks.isEmpty()) {
        finishTyping();
        return;
    }
    const QString chunk = m_pendingChunks.takeFirst();
    if (!m_setup.injector || !m_setup.injector->typeText(chunk))
        m_pendingChunks.clear();
    const QPointer<InlineTriggers> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->typeNext();
    });
}

void InlineTriggers::finishTyping()
{
    m_quiet->start();
    emit replaced();
}

QStringList InlineTriggers::unicodeChunks(const QString &text, qsizetype maximumUnits)
{
    QStringList chunks;
    const qsizetype maximum = std::max<qsizetype>(maximumUnits, 2);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + maximum, text.size());
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            --end;
        chunks.append(text.mid(start, end - start));
        start = end;
    }
    return chunks;
}

} // namespace ondrel
