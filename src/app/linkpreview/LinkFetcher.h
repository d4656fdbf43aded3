#pragma once

#include "LinkPreviewPolicy.h"
#include "ui/KeyedViewTask.h"

#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QThreadPool;

namespace ondrel {

// One fetched website preview: the page title (trimmed, at most 300 characters, the domain
// when the page has none), the host of the address asked for, and the page's picture or icon
// at most 640 pixels on its longer side (null when there is none or it cannot be used).
struct FetchedLinkPreview {
    QString title;
    QString originalDomain;
    QImage image;
    // Bytes per line times lines of the picture; 0 without one.
    qint64 imageCost = 0;
};

// Where a preview fetch may connect: the addresses of a host as written, and whether one of
// them (with the port) may be contacted. The running application's screen looks names up with
// the system resolver and admits public addresses only.
class LinkAddressScreen {
public:
    virtual ~LinkAddressScreen() = default;
    // The host's addresses; none when the lookup failed or was cancelled.
    virtual QCoro::Task<std::optional<QList<QHostAddress>>> lookUp(QString host, CancellationToken token) const = 0;
    virtual bool admits(const QHostAddress &address, int port) const = 0;
};

class PublicAddressScreen final : public LinkAddressScreen {
public:
    QCoro::Task<std::optional<QList<QHostAddress>>> lookUp(QString host, CancellationToken token) const override;
    bool admits(const QHostAddress &address, int port) const override;
};

// What a page offers a preview, read from (at most the first 2 MiB of) its HTML.
struct LinkPage {
    // og:title, else <title>; entities decoded and trimmed; empty when the page has none.
    QString title;
    // og:image or twitter:image, else the largest <link rel="icon">, as written in the page.
    QString picture;

    static LinkPage read(const QByteArray &html);
    static QString decodeEntities(QStringView text);
};

// Fetches one preview: the page (each hop looked up and screened, then asked for at the
// checked address), its title and its picture, decoded off the main thread.
class LinkFetcher {
public:
    struct Limits {
        qint64 htmlBytes = 2 * 1024 * 1024;
        qint64 pictureBytes = 8 * 1024 * 1024;
        int pictureSide = 640;
        qint64 picturePixels = 50'000'000;
        int maximumHops = 5;
        // The bound on the whole page fetch, every hop and lookup included.
        int pageBoundMs = 12'000;
        // The bound on the picture's fetch, hops and lookups included. The preview's own deadline
        // (started before the page) ends a picture that takes longer sooner; this one holds
        // wherever the fetcher runs.
        int pictureBoundMs = 16'000;
    };

    struct Outcome {
        std::optional<FetchedLinkPreview> preview;
        QString failure;
    };

    static QString connectionFailure();
    static QString refusedAddress();
    static QString refusedRedirect();

    LinkFetcher(QNetworkAccessManager &network, QThreadPool &pool);
    ~LinkFetcher();
    LinkFetcher(const LinkFetcher &) = delete;
    LinkFetcher &operator=(const LinkFetcher &) = delete;

    const Limits &limits() const { return m_limits; }

    // Runs on the main thread; every wait checks `run` and every reply is aborted with it. A
    // run that is no longer current ends with an empty outcome.
    QCoro::Task<Outcome> fetch(LinkPreviewPolicy::Address address, KeyedViewTask::Run run);

    // The picture of encoded data: none over the byte cap, undecodable, too many pixels or not
    // PNG, JPEG, GIF, WebP or ICO by its bytes (ImageDecoding::decodeWebPicture); else at most
    // `side` pixels on its longer side with its orientation applied, and its cost. Blocking;
    // any thread.
    static std::optional<std::pair<QImage, qint64>> thumbnail(const QByteArray &data, const Limits &limits);

private:
    struct Hop;
    QCoro::Task<Hop> follow(LinkPreviewPolicy::Address address, qint64 cap, bool keepWhatArrived, int boundMs,
                            KeyedViewTask::Run run);

    // Test builds reach the screen and the limits through their own seam; nothing else can.
    friend struct LinkPreviewTestSeam;
    friend struct LinkTestHosts;

    QNetworkAccessManager &m_network;
    QThreadPool &m_pool;
    std::shared_ptr<const LinkAddressScreen> m_screen;
    Limits m_limits;
};

} // namespace ondrel
