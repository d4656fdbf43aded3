#pragma once

#include "InstallLocation.h"
#include "UpdateInstaller.h"
#include "connections/UpdateOperations.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace ondrel {

class ClipStore;
class Integrations;

// Self-update of a directory install: the signed feed check (at once and every 24 hours once
// the shortcuts are registered, and on request), the verified download, the preparation and
// the swap script, and at start the health confirmation of a just-installed update and the
// clean-up of one that did not finish. Package-manager installs never check. Main thread.
class UpdateService : public QObject, public UpdateOperations {
    Q_OBJECT

public:
    struct Deps {
        Integrations &hub;
        ClipStore &store;
        // Ends the application with its final save.
        std::function<void()> requestQuit;
        // Where the application stands; none: the running program's.
        std::optional<update::InstallLocation> location;
        // The folder of "UpdateReceipt.json" (the data folder) and the cache folder of the
        // work folders; empty: the user's.
        QString dataFolder;
        QString cacheFolder;
        // Asks where to save a verified download (suggested file name → path); none: a file dialog.
        std::function<std::optional<QString>(const QString &suggested)> chooseSaveFile;
        // Whether the bundle's folder may be written to; none: the real test.
        std::function<bool(const QString &folder)> writable;
    };

    // The build's feed and key.
    UpdateService(Deps deps, QObject *parent = nullptr);
    ~UpdateService() override;

    const update::InstallLocation &location() const { return m_location; }

    QCoro::Task<void> check(Integrations &hub) override;
    QCoro::Task<void> download(Integrations &hub, bool install) override;

    // Starts the automatic checks when onboarding is done and the build carries a usable feed;
    // true once they run.
    bool startAutomaticChecks();
    // Confirms a just-installed update (when this is the bundle the swap script started and the
    // library is healthy), else clears what an unfinished update left. True when confirmed.
    bool acknowledgeHealthyUpdate(bool libraryHealthy);

    // How long Ondrel waits for its own end after asking to quit for an update.
    void setQuitWaitMs(int ms) { m_quitWaitMs = ms; }
    void setSwapTiming(update::SwapTiming timing) { m_timing = std::move(timing); }

private:
    friend struct UpdateServiceTestAccess; // defined only in the tests' support
    struct Feed {
        QString url;
        QString key;
    };
    UpdateService(Deps deps, Feed feed, QList<QSslCertificate> trusted, QObject *parent);

    QCoro::Task<void> automaticLoop();
    QCoro::Task<void> install(QByteArray data, UpdateManifest manifest, CancellationToken token);
    QString receiptPath() const;
    QString workRoot() const;

    Deps m_deps;
    update::InstallLocation m_location;
    Feed m_feed;
    QList<QSslCertificate> m_trusted;
    QNetworkAccessManager *m_network = nullptr;
    update::SwapTiming m_timing;
    int m_quitWaitMs = 35'000;
    bool m_automaticStarted = false;
    bool m_preparing = false;
};

} // namespace ondrel
