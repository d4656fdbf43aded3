/*
 * Keeps the registrar's grabs in step with a list of shortcuts. configure() validates the list,
 * withdraws what is no longer wanted, then grabs what is new. Registrations are kept by identifier
 * and actions by number, and m_stableIDs links the two for the whole run. A press comes back from
 * the registrar as a number, which pressed() turns into the current action.
 */
#include "KeyboardService.h"

#include "KeyMap.h"

#include <QSet>

#include <algorithm>

namespace ondrel {

namespace {

constexpr quint32 kAllowedBits = Shortcut::kCommand | Shortcut::kShift | Shortcut::kOption | Shortcut::kControl;
constexpr quint32 kRequiredBits = Shortcut::kCommand | Shortcut::kOption | Shortcut::kControl;

} // namespace

KeyboardService::KeyboardService(platform::HotKeyRegistrar &registrar, QObject *parent)
    : QObject(parent), m_registrar(registrar)
{
    connect(&m_registrar, &platform::HotKeyRegistrar::pressed, this, &KeyboardService::pressed);
}

KeyboardService::~KeyboardService()
{
    for (const Registration &registration : std::as_const(m_registrations))
        if (registration.cancel)
            registration.cancel();
}

bool KeyboardService::isValid(const Shortcut &shortcut)
{
    // Key 12 with mask 0x300 passes. With mask 0x200 it fails, as Shift alone would take an
    // ordinary typed character from the whole desktop.
    return shortcut.key <= 127 && (shortcut.modifiers & ~kAllowedBits) == 0
           && (shortcut.modifiers & kRequiredBits) != 0 && KeyMap::keysym(shortcut.key).has_value();
}

QStringList KeyboardService::invalidIdentifiers(const QList<Shortcut> &shortcuts)
{
    QStringList ids;
    for (const Shortcut &shortcut : shortcuts)
        if (shortcut.enabled && !isValid(shortcut))
            ids.append(shortcut.id);
    return ids;
}

QStringList KeyboardService::configure(const QList<Shortcut> &shortcuts, std::function<void(const QString &)> action)
{
    QStringList refused;
    if (!m_registrar.isAvailable()) {
        // Without hot keys the refused list stays empty, and the state is told through the notice
        // instead. It becomes due only from none, so a notice already given does not return.
        if (m_notice == Notice::none && std::any_of(shortcuts.begin(), shortcuts.end(),
                                                    [](const Shortcut &s) { return s.enabled; }))
            m_notice = Notice::due;
        return refused;
    }

    // 1. Validation. A shortcut refused for any reason reserves neither its combination nor
    // its identifier, so a later shortcut on the same combination still gets it.
    QSet<QString> combinations;
    QSet<QString> identifiers;
    QList<Shortcut> wanted;
    QHash<QString, Shortcut> wantedById;
    for (const Shortcut &shortcut : shortcuts) {
        if (!shortcut.enabled)
            continue;
        if (!isValid(shortcut)) {
            refused.append(shortcut.id);
            continue;
        }
        // The key and mask as one text, such as "12:256" for key 12 with Command. Of two shortcuts
        // with the same text, the earlier in the list wins.
        const QString combination = QString::number(shortcut.key) + u':' + QString::number(shortcut.modifiers);
        if (combinations.contains(combination) || identifiers.contains(shortcut.id)) {
            refused.append(shortcut.id);
            continue;
        }
        combinations.insert(combination);
        identifiers.insert(shortcut.id);
        wanted.append(shortcut);
        wantedById.insert(shortcut.id, shortcut);
    }

    // 2. Withdrawal of everything not wanted as it is registered.
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        const auto keep = wantedById.constFind(it.key());
        if (keep != wantedById.cend() && keep->key == it->shortcut.key && keep->modifiers == it->shortcut.modifiers
            && keep->enabled == it->shortcut.enabled) {
            ++it;
            continue;
        }
        if (it->cancel)
            it->cancel();
        // Must come before erase(), which destroys the entry that holds the number.
        m_actions.remove(it->id);
        it = m_registrations.erase(it);
    }

    // 3. Registration in list order; kept registrations only get the new action.
    for (const Shortcut &shortcut : std::as_const(wanted)) {
        const QString id = shortcut.id;
        // Captures copies, because it runs long after this call has returned. An empty action
        // makes the press do nothing.
        auto run = [action, id] {
            if (action)
                action(id);
        };
        if (const auto kept = m_registrations.constFind(id); kept != m_registrations.cend()) {
            m_actions.insert(kept->id, run);
            continue;
        }
        // 0 means that no number has been given yet; real numbers start at 1. The number is stored
        // before the grab, so a refused shortcut keeps it for the next try.
        quint32 number = m_stableIDs.value(id, 0);
        if (number == 0) {
            number = m_nextID++;
            m_stableIDs.insert(id, number);
        }
        const auto combination = KeyMap::combination(shortcut);
        std::function<void()> cancel = combination ? m_registrar.grab(*combination, number) : std::function<void()>();
        // An empty cancel function is the registrar's refusal. Nothing is registered then, so the
        // next configure() tries the grab again.
        if (!cancel) {
            refused.append(id);
            continue;
        }
        m_registrations.insert(id, Registration{shortcut, number, std::move(cancel)});
        m_actions.insert(number, run);
    }
    return refused;
}

std::optional<quint32> KeyboardService::numberOf(const QString &id) const
{
    // Numbers are not removed on release, so this also answers for a shortcut that is no longer
    // grabbed.
    const auto it = m_stableIDs.constFind(id);
    if (it == m_stableIDs.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> KeyboardService::takeUnavailableNotice()
{
    if (m_notice != Notice::due)
        return std::nullopt;
    m_notice = Notice::given;
    return kUnavailable;
}

void KeyboardService::pressed(quint32 id)
{
    // A number without an action, as after a withdrawal, is ignored.
    const auto it = m_actions.constFind(id);
    if (it == m_actions.cend())
        return;
    // The action may configure the service again: run a copy.
    const std::function<void()> action = *it;
    action();
}

} // namespace ondrel
