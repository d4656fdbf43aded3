#include "InlineTriggers.h"

#include "util/Clock.h"
#include "util/Text.h"

#include <QTextBoundaryFinder>
#include <QTimer>

namespace ondrel {

namespace {

constexpr quint32 kBackSpace = 0xff08;
constexpr quint32 kEscape = 0xff1b;
constexpr quint32 kWordModifiers =
    platform::KeyCombination::control | platform::KeyCombination::alt | platform::KeyCombination::super;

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

// Whether the text has more than `maximum` characters (code points), counted no further than
// needed.
bool longerThan(const QString &text, qsizetype maximum)
{
    if (text.size() <= maximum)
        return false;
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        if (++count > maximum)
            return true;
    }
    return false;
}

// Overwrites the text's memory before letting it go.
void wipe(QString &text)
{
    text.resize(text.capacity());
    text.fill(QChar(0));
    text.clear();
}

} // namespace

InlineTriggers::InlineTriggers(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    auto timer = [this](int interval, void (InlineTriggers::*slot)()) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        t->setInterval(interval);
        if (slot)
            connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_quiet = timer(kQuietMs, nullptr);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        m_injecting = false;
        m_phase = Phase::idle;
    });
    m_idle = timer(int(kIdleSeconds * 1000), &InlineTriggers::reset);
    m_releaseWait = timer(kReleaseWaitMs, nullptr);
    connect(m_releaseWait, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::waitingForRelease)
            stop(Failure::interrupted);
    });
    m_step = timer(0, &InlineTriggers::typeNext);
    if (m_deps.keys) {
        connect(m_deps.keys, &platform::KeyObserver::keyPressed, this, &InlineTriggers::receive);
        connect(m_deps.keys, &platform::KeyObserver::keyReleased, this, &InlineTriggers::checkReleased);
        connect(m_deps.keys, &platform::KeyObserver::pointerPressed, this, &InlineTriggers::clicked);
        connect(m_deps.keys, &platform::KeyObserver::focusChanged, this, &InlineTriggers::focusMoved);
    }
    if (m_deps.workspace)
        connect(m_deps.workspace, &platform::Workspace::applicationActivated, this,
                [this](const platform::RunningApplication &application) {
                    m_frontIdentifier = application.identifier;
                    reset();
                });
}

InlineTriggers::~InlineTriggers()
{
    if (m_on && m_deps.keys)
        m_deps.keys->stop();
}

bool InlineTriggers::configure(bool enabled, Expansion expansion)
{
    m_expansion = std::move(expansion);
    if (!enabled) {
        if (m_phase == Phase::waitingForRelease)
            stop(Failure::interrupted);
        else if (m_phase == Phase::typing)
            stop(Failure::stopped);
        if (m_on && m_deps.keys)
            m_deps.keys->stop();
        m_on = false;
        reset();
        return true;
    }
    if (m_on && m_deps.keys->isWatching())
        return true;
    m_on = false;
    reset();
    if (!m_deps.keys || !m_deps.injector || !m_deps.injector->isAvailable() || !m_deps.keys->start())
        return false;
    m_on = true;
    m_lastKey.reset();
    const auto front = m_deps.workspace ? m_deps.workspace->frontmostApplication() : std::nullopt;
    m_frontIdentifier = front ? front->identifier : QString();
    return true;
}

void InlineTriggers::reset()
{
    m_idle->stop();
    wipe(m_buffer);
}

void InlineTriggers::focusMoved()
{
    reset();
    if ((m_phase == Phase::waitingForRelease || m_phase == Phase::typing) && !targetActive())
        stop(m_phase == Phase::typing ? Failure::stopped : Failure::interrupted);
    if (!m_on || !m_deps.workspace)
        return;
    const auto front = m_deps.workspace->frontmostApplication();
    m_frontIdentifier = front ? front->identifier : QString();
}

void InlineTriggers::clicked()
{
    reset();
    // The text cursor may have moved, or another window taken the keys.
    if (m_phase == Phase::waitingForRelease)
        stop(Failure::interrupted);
    else if (m_phase == Phase::typing)
        stop(Failure::stopped);
}

bool InlineTriggers::targetActive() const
{
    return (!m_deps.workspace || m_deps.workspace->activeWindow() == m_target)
           && (!m_deps.injector || m_deps.injector->keyTarget() == m_keyTarget);
}

bool InlineTriggers::keepsNothing() const
{
    if (m_deps.secureInput && m_deps.secureInput->isActive())
        return true;
    if (!m_deps.preferences)
        return false;
    const Preferences &preferences = m_deps.preferences();
    return preferences.paused || (m_deps.workspace && preferences.ignoredApps.contains(m_frontIdentifier));
}

void InlineTriggers::receive(const platform::ObservedKey &key)
{
    if (!m_on || platform::isModifierKeysym(key.keysym))
        return;
    // Our own keys are seen like the user's: nothing is read while typing. Only Escape, a key
    // a replacement never types, stops it; and a key pressed before the trigger is erased
    // changes what is on the screen, so the trigger stays as it is.
    if (m_phase == Phase::typing && key.keysym == kEscape)
        stop(Failure::stopped);
    else if (m_phase == Phase::waitingForRelease)
        stop(Failure::interrupted);
    if (m_injecting)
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
    m_idle->start();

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
    if (longerThan(*replacement, kMaximumCharacters)) {
        emit failed(Failure::tooLong);
        return;
    }
    // Checked before anything is erased: every chunk must be typeable with the spare key codes.
    std::optional<QStringList> chunks;
    if (m_deps.injector) {
        const platform::KeyInjector::TextFit fit = m_deps.injector->fit(*replacement);
        chunks = typingChunks(*replacement, kChunkUnits, fit.missing, fit.spareKeys);
    }
    if (!chunks) {
        emit failed(Failure::cannotType);
        return;
    }
    m_injecting = true;
    m_phase = Phase::waitingForRelease;
    m_target = m_deps.workspace ? m_deps.workspace->activeWindow() : 0;
    m_keyTarget = m_deps.injector->keyTarget();
    m_erase = erase;
    m_pendingChunks = *chunks;
    m_releaseWait->start();
    // Looked at once this key has been handled (its release may be on the way already).
    const QPointer<InlineTriggers> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->checkReleased();
    });
}

void InlineTriggers::checkReleased()
{
    if (m_phase != Phase::waitingForRelease || (m_deps.keys && m_deps.keys->typingKeyDown()))
        return;
    m_releaseWait->stop();
    startTyping();
}

void InlineTriggers::startTyping()
{
    const bool secure = m_deps.secureInput && m_deps.secureInput->isActive();
    if (secure || !m_deps.injector || !targetActive()) {
        stop(Failure::interrupted);
        return;
    }
    m_phase = Phase::typing;
    if (!m_deps.injector->erase(m_erase)) {
        stop(Failure::stopped);
        return;
    }
    typeNext();
}

// One chunk per turn of the event loop, so the target and the X server keep up and the
// application stays responsive during a long replacement; a chunk whose spare key codes are not
// free again yet waits for them.
void InlineTriggers::typeNext()
{
    if (m_phase != Phase::typing)
        return;
    if (m_pendingChunks.isEmpty()) {
        m_phase = Phase::quiet;
        m_quiet->start();
        emit replaced();
        return;
    }
    const bool secure = m_deps.secureInput && m_deps.secureInput->isActive();
    if (secure || !targetActive()) {
        stop(Failure::stopped);
        return;
    }
    const QString &chunk = m_pendingChunks.first();
    const int wait = m_deps.injector->waitBeforeTyping(chunk);
    if (wait < 0) {
        stop(Failure::stopped);
        return;
    }
    if (wait > 0) {
        m_step->start(wait);
        return;
    }
    const bool typed = m_deps.injector->typeText(chunk);
    // Signals handled while typing (a test's fake injector) may have stopped it.
    if (m_phase != Phase::typing)
        return;
    if (!typed) {
        stop(Failure::stopped);
        return;
    }
    m_pendingChunks.removeFirst();
    m_step->start(0);
}

void InlineTriggers::stop(Failure failure)
{
    const bool touched = m_phase == Phase::typing;
    m_pendingChunks.clear();
    m_step->stop();
    m_releaseWait->stop();
    if (touched) {
        // Keys already sent may still come back to the watch.
        m_phase = Phase::quiet;
        m_quiet->start();
    } else {
        m_phase = Phase::idle;
        m_injecting = false;
    }
    emit failed(failure);
}

std::optional<QStringList> InlineTriggers::typingChunks(const QString &text, qsizetype maximumUnits,
                                                        const QSet<char32_t> &missing, int spareKeys)
{
    QStringList chunks;
    const qsizetype maximum = std::max<qsizetype>(maximumUnits, 2);
    QSet<char32_t> lent;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // The next character: one code unit, a surrogate pair, or CR LF (one Return).
        char32_t character = text.at(i).unicode();
        qsizetype length = 1;
        if (i + 1 < text.size()) {
            if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
                character = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                length = 2;
            } else if (character == U'\r' && text.at(i + 1) == u'\n') {
                length = 2;
            }
        }
        const bool needsKey = missing.contains(character) && !lent.contains(character);
        if (needsKey && spareKeys < 1)
            return std::nullopt;
        if (i > start && (i + length - start > maximum || (needsKey && lent.size() >= spareKeys))) {
            chunks.append(text.mid(start, i - start));
            start = i;
            lent.clear();
            continue;
        }
        if (needsKey)
            lent.insert(character);
        i += length;
    }
    if (start < text.size())
        chunks.append(text.mid(start));
    return chunks;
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
