#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel {

// The snapshot every piece of Dropbox work carries: the hub's connection generation and app
// key when the work started. Work whose snapshot no longer equals the hub's stops without
// touching the hub.
struct DropboxSession {
    QUuid generation;
    QString appKey;
    bool operator==(const DropboxSession &) const = default;
};

// Every side effect of the Dropbox connection. A hub made without one uses the real effects.
struct DropboxDependencies {
    // The build's app key; none: the key compiled into this build (empty unless the build set
    // ONDREL_DROPBOX_APP_KEY).
    std::optional<QString> buildAppKey;
};

} // namespace ondrel
