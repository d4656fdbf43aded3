#pragma once

#include "model/Models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ondrel {

// What the clip editor uses of the connections hub: whether the writing tools can run and why
// not, whether a clip can be shared through Dropbox and why not, and the share itself. The
// application's is the hub (HubConnections); a test sets the states it needs.
class EditorConnections : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool aiAvailable() const = 0;
    virtual QString aiState() const = 0;
    virtual bool canShareDropbox() const = 0;
    virtual QString dropboxUnavailableReason() const = 0;
    // Reads the writing tools' availability again.
    virtual void refreshAI() = 0;
    // The clip as a Dropbox share link; throws an Error whose description is the sentence to show.
    virtual QCoro::Task<QUrl> share(Clip clip) = 0;

signals:
    // One of the states above changed.
    void changed();
};

} // namespace ondrel
