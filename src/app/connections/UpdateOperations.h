#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace ondrel {

class Integrations;

// A verified update offer: the manifest of a signed feed whose signature, download address,
// checksum and version have been checked.
struct UpdateManifest {
    QString version;
    QUrl download;
    QString sha256;
    QString teamID;

    bool operator==(const UpdateManifest &) const = default;
};

// The update operations the hub's commands run. The update service provides them; a hub
// without them (tests, tools) says that no signed feed is configured.
class UpdateOperations {
public:
    virtual ~UpdateOperations() = default;
    // One feed check; every outcome goes to the hub's updateState (and update).
    virtual QCoro::Task<void> check(Integrations &hub) = 0;
    // Downloads the hub's offer and installs it (install) or saves it where the user says.
    virtual QCoro::Task<void> download(Integrations &hub, bool install) = 0;
};

} // namespace ondrel
