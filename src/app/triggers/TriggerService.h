#pragma once

#include "TriggerIndex.h"
#include "Workspace.h"

#include <QString>

#include <optional>

namespace ondrel {

class ClipStore;

// What an inline trigger types: the replacement for the text typed so far, unless capture is
// paused or the application in front is one the user excluded.
class TriggerService {
public:
    struct Deps {
        ClipStore &store;
        platform::Workspace *workspace = nullptr;
    };

    explicit TriggerService(Deps deps);

    // The replacement text of an inline trigger that the typed text ends with, or none.
    std::optional<QString> expansion(const QString &typed) const;
    // An inline trigger's clip was too long to type: the user is told to paste it instead.
    void expansionTooLong();

private:
    Deps m_deps;
    // Rebuilt on the first look-up after the clips changed.
    mutable TriggerIndex m_index;
};

} // namespace ondrel
