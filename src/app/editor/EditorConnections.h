#pragma once

#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ondrel {

class Integrations;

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
    // The text rewritten for a writing-action title; throws Cancelled once the token is
    // cancelled, else an Error whose description is the sentence to show.
    virtual QCoro::Task<QString> write(QString text, QString mode, CancellationToken token) = 0;

signals:
    // One of the states above changed.
    void changed();
};

// The connections hub as the editor sees it.
class HubConnections final : public EditorConnections {
    Q_OBJECT
public:
    explicit HubConnections(Integrations &hub, QObject *parent = nullptr);

    bool aiAvailable() const override;
    QString aiState() const override;
    bool canShareDropbox() const override;
    QString dropboxUnavailableReason() const override;
    void refreshAI() override;
    QCoro::Task<QUrl> share(Clip clip) override;
    QCoro::Task<QString> write(QString text, QString mode, CancellationToken token) override;

private:
    Integrations &m_hub;
};

} // namespace ondrel
