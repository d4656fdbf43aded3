#pragma once

#include <QString>
#include <QUuid>

namespace ondrel {

// The snapshot every Dropbox task carries: the hub's connection generation and app
// key when the work started. Work whose snapshot no longer equals the hub's stops without
// touching the hub.
struct DropboxSession {
    QUuid generation;
    QString appKey;
    bool operator==(const DropboxSession &) const = default;
};

} // namespace ondrel
