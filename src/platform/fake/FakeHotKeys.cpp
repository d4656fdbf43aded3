#include "FakeHotKeys.h"

#include <QPointer>

namespace ondrel::platform {

std::function<void()> FakeHotKeyRegistrar::grab(const KeyCombination &combination, quint32 id)
{
    if (!available || taken.contains(combination) || idOf(combination)) {
        log.append(QStringLiteral("refuse %1").arg(id));
        return {};
    }
    log.append(QStringLiteral("grab %1").arg(id));
    grabbed.insert(id, combination);
    return [self = QPointer<FakeHotKeyRegistrar>(this), id] {
        if (!self)
            return;
        self->log.append(QStringLiteral("release %1").arg(id));
        self->grabbed.remove(id);
    };
}

std::optional<quint32> FakeHotKeyRegistrar::idOf(const KeyCombination &combination) const
{
    for (auto it = grabbed.cbegin(); it != grabbed.cend(); ++it)
        if (it.value() == combination)
            return it.key();
    return std::nullopt;
}

bool FakeHotKeyRegistrar::press(const KeyCombination &combination)
{
    const auto id = idOf(combination);
    if (!id)
        return false;
    emit pressed(*id);
    return true;
}

} // namespace ondrel::platform
