#pragma once

#include "LinkFetcher.h"
#include "LinkPreviewPolicy.h"
#include "ui/KeyedViewTask.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace ondrel {

class LinkPreviewService;

// What one website preview block shows, for the link clip it is prepared for. Nothing is
// fetched until load(); a result is applied only while it belongs to the running load (its
// request token) and to the clip and text the model is still prepared for. Main thread.
//
// States: Refused (not allowed, the refusal message), Ready, Loading, Loaded (a preview),
// Failed (a message; an earlier preview stays).
class LinkPreviewModel : public QObject {
    Q_OBJECT
public:
    explicit LinkPreviewModel(LinkPreviewService &service, QObject *parent = nullptr);
    ~LinkPreviewModel() override;

    const std::optional<FetchedLinkPreview> &preview() const { return m_preview; }
    bool loading() const { return m_loading; }
    // Empty: none.
    const QString &message() const { return m_message; }
    bool allowed() const { return m_allowed; }
    const std::optional<LinkPreviewIdentity> &identity() const { return m_identity; }

    // Switches to this clip and text (nothing when already prepared for them): the address
    // verdict and a preview the shared cache still holds. Never fetches.
    void prepare(const LinkPreviewIdentity &identity);
    // Starts a fetch for the prepared clip; nothing without one or for a refused address.
    void load();
    // Stops a running fetch; its result is dropped. The preview and message stay.
    void cancel();
    // Stops a running fetch and drops the preview, here and in the shared cache.
    void forget();

    static QString timedOut();

signals:
    void changed();

private:
    static QCoro::Task<void> fetch(QPointer<LinkPreviewModel> model, LinkFetcher *fetcher, LinkPreviewPolicy::Address address,
                                   LinkPreviewIdentity identity, KeyedViewTask::Run run);
    void fail(const QString &message, quint64 token);
    void finish(FetchedLinkPreview preview, const LinkPreviewIdentity &identity, quint64 token);
    void stop();

    LinkPreviewService &m_service;
    std::optional<FetchedLinkPreview> m_preview;
    bool m_loading = false;
    QString m_message;
    bool m_allowed = false;
    std::optional<LinkPreviewIdentity> m_identity;
    std::optional<quint64> m_request;
    QTimer m_deadline;
    KeyedViewTask m_task{this};
};

} // namespace ondrel
