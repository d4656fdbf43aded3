/*
 * Fetches a web page and makes a title and, where possible, a thumbnail from it. fetch has follow
 * load the page, parses the markup on the thread pool, then has follow load the picture the markup
 * names and decodes that on the pool too. follow looks up a host, screens its addresses, connects
 * to the first one and sends a redirect's target through the same steps. Both work under the byte
 * caps and time bounds in m_limits, and a run that is no longer current ends with an empty
 * outcome.
 */
#include "LinkFetcher.h"

#include "image/ImageDecoding.h"
#include "net/HttpFetch.h"
#include "util/OnceSignal.h"
#include "util/SignalWait.h"
#include "util/Text.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace ondrel {

namespace {

constexpr qsizetype kTitleCharacters = 300;

// Waits for one host lookup; gives up when its token is cancelled.
class HostLookup final : public QObject {
    Q_OBJECT
public:
    // A result and a cancellation can cross; whichever of finish and stop comes first counts and
    // the other does nothing, so done is emitted once.
    void finish(const QHostInfo &info)
    {
        if (m_done)
            return;
        m_done = true;
        m_info = info;
        emit done();
    }
    void stop()
    {
        if (m_done)
            return;
        m_done = true;
        m_stopped = true;
        emit done();
    }
    bool isDone() const { return m_done; }
    bool stopped() const { return m_stopped; }
    const QHostInfo &info() const { return m_info; }

signals:
    void done();

private:
    bool m_done = false;
    bool m_stopped = false;
    QHostInfo m_info;
};

QString hostForHeader(const LinkPreviewPolicy::Address &address)
{
    QString host = address.host;
    // A colon in a host can only mean an IPv6 literal, which needs brackets to keep its colons
    // apart from the port's.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const bool https = address.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The port is named only when it is not the scheme's default: https on 443 gives the bare
    // host, https on 8443 adds ":8443".
    if (address.port != (https ? 443 : 80))
        host += u':' + QString::number(address.port);
    return host;
}

// The request for one hop, sent to the address that was checked: the address in the URL, the
// name in the Host header and, for TLS, as the name the certificate must carry. Nothing the
// session remembers (cookies, cache, credentials) goes with it, and nothing is followed.
QNetworkRequest requestFor(const LinkPreviewPolicy::Address &address, const QHostAddress &peer, bool picture)
{
    QUrl url = address.url;
    url.setHost(peer.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + peer.toString() + u']' : peer.toString());
    url.setPort(address.port);
    url.setFragment(QString());
    QNetworkRequest request(url);
    request.setRawHeader("Host", hostForHeader(address).toUtf8());
    request.setPeerVerifyName(address.host);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Ondrel");
    request.setRawHeader("Accept", picture ? "image/*" : "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
    // A redirect comes back as an ordinary reply, so follow can check its target before anything
    // is sent there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Zero turns off Qt's own transfer timeout; the timers in follow bound the request instead.
    request.setTransferTimeout(0);
    return request;
}

// A URL the page or a redirect names, as written: a reference without its own host takes the
// page's (already checked) address; one with a host keeps that host as written.
QString writtenTarget(const QUrl &base, const QString &reference)
{
    const QString text = text::trimmed(reference);
    if (text.startsWith(QLatin1String("//")))
        return base.scheme() + u':' + text;
    const QUrl parsed(text);
    // Resolved against the page's URL: "c.png" named by a page at "/a/b.html" becomes "/a/c.png"
    // on the same host.
    if (parsed.scheme().isEmpty())
        return base.resolved(parsed).toString(QUrl::FullyEncoded);
    return text;
}

// Finds the first attribute of that name, in any letter case, and returns its value with entities
// decoded. A missing attribute and an empty one both give an empty string, which callers treat
// alike.
QString attribute(const QString &tag, QStringView name)
{
    static const QRegularExpression attributes(
        QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
    for (auto it = attributes.globalMatch(tag); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedView(1).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Groups 2, 3 and 4 hold a value in double quotes, in single quotes or without quotes. The
        // start position tells a group that matched an empty value from one that took no part.
        for (int group = 2; group <= 4; ++group) {
            if (match.capturedStart(group) >= 0)
                return LinkPage::decodeEntities(match.capturedView(group));
        }
    }
    return QString();
}

// One side of an icon size: ASCII digits only, counted up to a bound no icon reaches; -1 when
// it is no number.
qint64 iconSide(QStringView text)
{
    constexpr qint64 bound = 1'000'000;
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        // Capping at every digit keeps the product small however long the number is: the value
        // never exceeds 1,000,000 before it is multiplied by ten.
        value = std::min(bound, value * 10 + (c.unicode() - u'0'));
    }
    return value;
}

// The largest area the sizes attribute gives ("16x16 32x32", "any"), in 64 bits: at most the
// bound squared, so no page's numbers overflow it.
qint64 iconArea(const QString &sizes)
{
    qint64 largest = 0;
    for (const QString &size : sizes.simplified().split(u' ', Qt::SkipEmptyParts)) {
        // A scalable icon outranks every fixed size, so the rest of the list no longer matters.
        if (size.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
            return std::numeric_limits<qint64>::max();
        const QStringList sides = size.toLower().split(u'x');
        if (sides.size() != 2)
            continue;
        const qint64 width = iconSide(sides[0]);
        const qint64 height = iconSide(sides[1]);
        // "16x16 32x32" gives 256, then 1024, and returns 1024. An entry with a side that is no
        // number is skipped.
        if (width >= 0 && height >= 0)
            largest = std::max(largest, width * height);
    }
    return largest;
}

} // namespace

QString LinkFetcher::connectionFailure()
{
    return QStringLiteral("Couldn’t load the preview. Check your connection and retry.");
}

QString LinkFetcher::refusedAddress()
{
    return QStringLiteral("Previews require a public HTTP or HTTPS address.");
}

QString LinkFetcher::refusedRedirect()
{
    return QStringLiteral("This website redirected to an unsupported address.");
}

// The result is empty when the lookup failed or was cancelled. A host that is already an address
// is returned as it is, without a lookup. The host and token are taken by value because the
// coroutine may still be suspended after the caller's own variables have changed.
QCoro::Task<std::optional<QList<QHostAddress>>> PublicAddressScreen::lookUp(QString host, CancellationToken token) const
{
    if (const std::optional<QHostAddress> literal = LinkPreviewPolicy::literalAddress(host))
        co_return QList<QHostAddress>{*literal};
    if (token.isCancelled())
        co_return std::nullopt;
    auto lookup = std::make_unique<HostLookup>();
    HostLookup *raw = lookup.get();
    const int id = QHostInfo::lookupHost(host, raw, [raw](const QHostInfo &info) { raw->finish(info); });
    // Queued, so that the stop, which wakes the waiting coroutine, runs from the event loop and
    // not inside the caller's cancel(). With the lookup object as context, a call still queued is
    // dropped once that object is gone.
    QObject::connect(token.signal(), &CancellationSignal::cancelled, raw, [raw, id] {
        QHostInfo::abortHostLookup(id);
        raw->stop();
    }, Qt::QueuedConnection);
    // A cancellation that came before the connection was made sends no signal here, so the token
    // is asked once more. Nobody waits on the object yet, so it can be stopped directly.
    if (token.isCancelled()) {
        QHostInfo::abortHostLookup(id);
        raw->stop();
    }
    // Waiting for a signal that has already been emitted would never end.
    if (!raw->isDone()) {
        SignalWait done(raw, &HostLookup::done);
        co_await done;
    }
    if (raw->stopped() || raw->info().error() != QHostInfo::NoError)
        co_return std::nullopt;
    co_return raw->info().addresses();
}

bool PublicAddressScreen::admits(const QHostAddress &address, int) const
{
    return LinkPreviewPolicy::publicAddress(address);
}

// Decodes in a single pass, and decoded text is not read again: "&amp;lt;" becomes "&lt;" and not
// "<". An entity that is unknown or malformed stays in the text as written.
QString LinkPage::decodeEntities(QStringView text)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))}, {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("rsquo"), QString(QChar(0x2019))},
        {QStringLiteral("lsquo"), QString(QChar(0x2018))},  {QStringLiteral("rdquo"), QString(QChar(0x201D))},
        {QStringLiteral("ldquo"), QString(QChar(0x201C))},  {QStringLiteral("copy"), QString(QChar(0xA9))},
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i + 1);
        // With no semicolon within 12 characters the ampersand is plain text. The limit also keeps
        // a stray one from swallowing the text up to some distant semicolon.
        if (semicolon < 0 || semicolon - i > 12) {
            out += c;
            continue;
        }
        const QStringView name = text.mid(i + 1, semicolon - i - 1);
        char32_t code = 0;
        bool numeric = false;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            const uint value = (hex ? name.mid(2) : name.mid(1)).toUInt(&ok, hex ? 16 : 10);
            numeric = ok;
            // Zero, surrogates and values above 0x10FFFF are no characters and become U+FFFD.
            // Digits that do not parse leave numeric false, so the ampersand is kept instead.
            code = ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF) ? value : 0xFFFD;
        }
        if (numeric) {
            out += QString::fromUcs4(&code, 1);
        } else if (const auto found = named.constFind(name.toString()); found != named.cend()) {
            out += *found;
        } else {
            out += c;
            continue;
        }
        // Moves to the semicolon; the loop's own increment then steps past it.
        i = semicolon;
    }
    return out;
}

// Scans the markup with patterns instead of building a document tree, so broken or truncated pages
// still give what can be found. Fields with nothing to fill them stay empty.
LinkPage LinkPage::read(const QByteArray &html)
{
    const QString page = QString::fromUtf8(html);
    static const QRegularExpression tags(QStringLiteral(R"(<(meta|link)\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression titleTag(QStringLiteral(R"(<title\b[^>]*>(.*?)</title\s*>)"),
                                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString ogTitle;
    QString ogImage;
    QString twitterImage;
    QString icon;
    // Below the 0 that iconArea gives for missing or unreadable sizes, so an icon without them can
    // still be chosen.
    qint64 iconSize = -1;
    for (auto it = tags.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString tag = match.captured(0);
        if (match.capturedView(1).compare(QLatin1String("meta"), Qt::CaseInsensitive) == 0) {
            // The property attribute is asked first, then name, since pages use either one for
            // these keys.
            QString key = attribute(tag, u"property");
            if (key.isEmpty())
                key = attribute(tag, u"name");
            key = key.trimmed().toLower();
            const QString content = attribute(tag, u"content");
            // The first value that is not empty wins for each key; an empty one leaves the place
            // open for a later tag.
            if (key == QLatin1String("og:title") && ogTitle.isEmpty())
                ogTitle = text::trimmed(content);
            else if ((key == QLatin1String("og:image") || key == QLatin1String("og:image:url")) && ogImage.isEmpty())
                ogImage = text::trimmed(content);
            else if ((key == QLatin1String("twitter:image") || key == QLatin1String("twitter:image:src")) && twitterImage.isEmpty())
                twitterImage = text::trimmed(content);
            continue;
        }
        // Compared as separate words: "shortcut icon" counts, "apple-touch-icon" does not.
        const QStringList rel = attribute(tag, u"rel").toLower().split(u' ', Qt::SkipEmptyParts);
        if (!rel.contains(QLatin1String("icon")))
            continue;
        const QString href = text::trimmed(attribute(tag, u"href"));
        const qint64 size = iconArea(attribute(tag, u"sizes"));
        // Strictly larger, so of two icons with the same area the earlier one stays.
        if (!href.isEmpty() && size > iconSize) {
            icon = href;
            iconSize = size;
        }
    }
    LinkPage result;
    result.title = ogTitle;
    if (result.title.isEmpty()) {
        const QRegularExpressionMatch match = titleTag.match(page);
        // The title element's text is still raw and is decoded here; og:title was already decoded
        // when its attribute was read, and a second pass would change it.
        if (match.hasMatch())
            result.title = text::trimmed(decodeEntities(match.capturedView(1)));
    }
    // A title is one line.
    result.title.replace(QRegularExpression(QStringLiteral(R"(\s+)")), QStringLiteral(" "));
    // The page's own preview picture comes first, then the twitter one, and the icon only when
    // both are missing.
    result.picture = !ogImage.isEmpty() ? ogImage : !twitterImage.isEmpty() ? twitterImage : icon;
    return result;
}

LinkFetcher::LinkFetcher(QNetworkAccessManager &network, QThreadPool &pool)
    : m_network(network), m_pool(pool), m_screen(std::make_shared<PublicAddressScreen>())
{
}

LinkFetcher::~LinkFetcher() = default;

// How one call of follow ended. The body and URL are filled in only for done; with overCap set the
// body is empty. The two refusals are kept apart so that fetch can word them differently.
struct LinkFetcher::Hop {
    enum class End { done, refusedStart, refusedRedirect, failed, stopped };
    End end = End::failed;
    QByteArray body;
    bool overCap = false;
    // The address the body came from, with its host as a name.
    QUrl url;
};

// Loads an address through its redirects. keepWhatArrived decides what the cap means: a page is
// cut there and kept, a picture is given up. boundMs covers the whole chain, not each hop, and
// zero or less sets no limit.
QCoro::Task<LinkFetcher::Hop> LinkFetcher::follow(LinkPreviewPolicy::Address address, qint64 cap, bool keepWhatArrived,
                                                  int boundMs, KeyedViewTask::Run run)
{
    using End = Hop::End;
    // Held locally so that the screen stays alive, and the same one, across every wait below.
    const std::shared_ptr<const LinkAddressScreen> screen = m_screen;
    const int maximumHops = m_limits.maximumHops;
    QElapsedTimer clock;
    clock.start();
    // With a bound of 8000 ms and 3000 ms gone, the next timer gets 5000. An overdue hop still
    // gets 1 ms, so its timer fires instead of being started with a negative time.
    auto left = [&clock, boundMs] { return boundMs <= 0 ? -1 : int(std::max<qint64>(1, boundMs - clock.elapsed())); };
    Hop hop;
    for (int count = 0;; ++count) {
        // The lookup, bounded like the rest.
        CancellationToken lookupToken;
        QObject guard;
        QObject::connect(run.token().signal(), &CancellationSignal::cancelled, &guard, [lookupToken] { lookupToken.cancel(); });
        QTimer lookupBound;
        if (boundMs > 0) {
            lookupBound.setSingleShot(true);
            QObject::connect(&lookupBound, &QTimer::timeout, &guard, [lookupToken] { lookupToken.cancel(); });
            lookupBound.start(left());
        }
        // A run cancelled before the connection above was made sends no signal, so its state is
        // passed on by hand.
        if (run.token().isCancelled())
            lookupToken.cancel();
        // Every awaited task is made in its own statement first (GCC destroys temporaries of a
        // co_await expression twice).
        QCoro::Task<std::optional<QList<QHostAddress>>> lookingUp = screen->lookUp(address.host, lookupToken);
        const std::optional<QList<QHostAddress>> addresses = co_await std::move(lookingUp);
        if (!run.isCurrent()) {
            hop.end = End::stopped;
            co_return hop;
        }
        // An empty answer counts as a failure too, which also guarantees that a first address
        // exists below.
        if (!addresses || addresses->isEmpty()) {
            hop.end = End::failed;
            co_return hop;
        }
        // Every address must pass, not only the one used: a name with one public and one private
        // address is refused. The hop count tells whether the starting address or a redirect was
        // at fault.
        for (const QHostAddress &peer : *addresses) {
            if (!screen->admits(peer, address.port)) {
                hop.end = count == 0 ? End::refusedStart : End::refusedRedirect;
                co_return hop;
            }
        }

        // Connects to an address from the list just screened, so the name is not looked up a
        // second time with a possibly different answer.
        QNetworkReply *raw = m_network.get(requestFor(address, addresses->first(), !keepWhatArrived));
        const QPointer<QNetworkReply> weak(raw);
        // The reply goes with this hop, whichever way it ends.
        const auto release = qScopeGuard([weak] {
            if (weak) {
                // Disconnected first, because abort() emits signals at once and the handlers refer
                // to locals of this hop that are already destroyed by then.
                weak->disconnect();
                weak->abort();
                weak->deleteLater();
            }
        });
        run.onAbort([weak] {
            if (weak)
                weak->abort();
        });
        QByteArray body;
        bool overCap = false;
        bool truncated = false;
        bool timedOut = false;
        // Every handler has the reply as its context: none runs once it is gone.
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, cap, keepWhatArrived, &overCap] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (!keepWhatArrived && length.isValid() && length.toLongLong() > cap) {
                overCap = true;
                raw->abort();
            }
        });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, cap, keepWhatArrived, &body, &overCap, &truncated] {
            const qint64 available = raw->bytesAvailable();
            // With a cap of 100, 80 bytes held and 50 waiting, a page takes 20 more and stops,
            // while a picture is marked as too large.
            if (body.size() + available <= cap) {
                body.append(raw->read(available));
                return;
            }
            if (keepWhatArrived) {
                body.append(raw->read(cap - body.size()));
                truncated = true;
            } else {
                overCap = true;
            }
            raw->abort();
        });
        QTimer bound;
        if (boundMs > 0) {
            bound.setSingleShot(true);
            QObject::connect(&bound, &QTimer::timeout, raw, [raw, &timedOut] {
                timedOut = true;
                raw->abort();
            });
            bound.start(left());
        }
        // The hop resumes when the reply finishes, or when it is gone without finishing (its
        // network session went away).
        // Wakes the hop once, when its reply finished or went away.
        OnceSignal wait;
        QObject::connect(raw, &QNetworkReply::finished, &wait, &OnceSignal::fire);
        QObject::connect(raw, &QObject::destroyed, &wait, &OnceSignal::fire);
        // abort() emits finished at once, so the wait below may already be over; hasFired
        // remembers that and the hop does not suspend.
        if (!run.isCurrent())
            raw->abort();
        if (!raw->isFinished() && !wait.hasFired()) {
            SignalWait woken(&wait, &OnceSignal::fired);
            co_await woken;
        }
        bound.stop();
        // Must come before any use of raw, which dangles once the weak pointer is empty.
        if (!run.isCurrent() || !weak) {
            hop.end = End::stopped;
            co_return hop;
        }
        const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Zero means that no HTTP response arrived at all, which counts as a failure below.
        const int status = statusValue.isValid() ? statusValue.toInt() : 0;
        // An abort at the cap also leaves an error on the reply, so errors are excused when one of
        // the two flags is set. From 300 up the status itself decides further down.
        if (timedOut || status <= 0 || (raw->error() != QNetworkReply::NoError && !truncated && !overCap && status < 300)) {
            hop.end = End::failed;
            co_return hop;
        }
        const QByteArray location = raw->rawHeader("Location");
        if (status >= 300 && status < 400 && !location.isEmpty()) {
            // With a maximum of 3, the replies at counts 0, 1 and 2 may redirect, which makes four
            // requests at most.
            if (count + 1 > maximumHops) {
                hop.end = End::failed;
                co_return hop;
            }
            const LinkPreviewPolicy::Verdict next = LinkPreviewPolicy::url(writtenTarget(address.url, QString::fromUtf8(location)));
            if (!next.accepted()) {
                hop.end = End::refusedRedirect;
                co_return hop;
            }
            // The new address also becomes the base for the next relative redirect. The loop then
            // looks it up and screens it like the first.
            address = *next.address;
            continue;
        }
        if (status < 200 || status > 299) {
            hop.end = End::failed;
            co_return hop;
        }
        if (!overCap && !truncated) {
            const qint64 rest = raw->bytesAvailable();
            if (body.size() + rest > cap) {
                if (keepWhatArrived)
                    body.append(raw->read(cap - body.size()));
                else
                    overCap = true;
            } else {
                body.append(raw->readAll());
            }
        }
        // A body cut short (closed, reset) is no page and no picture; one cut here at the cap is.
        if (!overCap && !truncated && http::transferFailure(*raw, body.size())) {
            hop.end = End::failed;
            co_return hop;
        }
        hop.end = End::done;
        hop.overCap = overCap;
        if (!overCap)
            hop.body = std::move(body);
        hop.url = address.url;
        co_return hop;
    }
}

// Only a failure to load the page is reported. When the picture is refused, missing, too large or
// unreadable, the preview still goes out with its title alone.
QCoro::Task<LinkFetcher::Outcome> LinkFetcher::fetch(LinkPreviewPolicy::Address address, KeyedViewTask::Run run)
{
    using End = Hop::End;
    const Limits limits = m_limits;
    Outcome outcome;
    QCoro::Task<Hop> fetchingPage = follow(address, limits.htmlBytes, true, limits.pageBoundMs, run);
    Hop page = co_await std::move(fetchingPage);
    switch (page.end) {
    case End::stopped:
        co_return Outcome{};
    case End::refusedStart:
        outcome.failure = refusedAddress();
        co_return outcome;
    case End::refusedRedirect:
        outcome.failure = refusedRedirect();
        co_return outcome;
    case End::failed:
        outcome.failure = connectionFailure();
        co_return outcome;
    case End::done:
        break;
    }
    // Parsing runs on the pool, so a large page does not hold up the thread that awaits it.
    QFuture<LinkPage> reading = QtConcurrent::run(&m_pool, &LinkPage::read, page.body);
    const LinkPage read = co_await reading;
    if (!run.isCurrent())
        co_return Outcome{};

    FetchedLinkPreview preview;
    // Taken from the address asked for, not from where redirects led.
    preview.originalDomain = address.url.host();
    if (preview.originalDomain.isEmpty())
        preview.originalDomain = QStringLiteral("Website");
    // Cut by graphemes, so an accented letter or a joined emoji at the limit is not split.
    preview.title = text::leftGraphemes(read.title.isEmpty() ? preview.originalDomain : read.title, kTitleCharacters);

    if (!read.picture.isEmpty()) {
        // The picture's address passes the same policy, lookup and screen as the page's.
        const LinkPreviewPolicy::Verdict picture = LinkPreviewPolicy::url(writtenTarget(page.url, read.picture));
        if (picture.accepted()) {
            // Asked for without keepWhatArrived, as part of a picture file is of no use here.
            QCoro::Task<Hop> fetchingPicture = follow(*picture.address, limits.pictureBytes, false, limits.pictureBoundMs, run);
            Hop data = co_await std::move(fetchingPicture);
            if (data.end == End::stopped || !run.isCurrent())
                co_return Outcome{};
            if (data.end == End::done && !data.overCap) {
                QFuture<std::optional<std::pair<QImage, qint64>>> decoding =
                    QtConcurrent::run(&m_pool, &LinkFetcher::thumbnail, data.body, limits);
                const std::optional<std::pair<QImage, qint64>> thumb = co_await decoding;
                // Decoding takes time as well, so the run may have been superseded meanwhile.
                if (!run.isCurrent())
                    co_return Outcome{};
                if (thumb) {
                    preview.image = thumb->first;
                    preview.imageCost = thumb->second;
                }
            }
        }
    }
    outcome.preview = std::move(preview);
    co_return outcome;
}

std::optional<std::pair<QImage, qint64>> LinkFetcher::thumbnail(const QByteArray &data, const Limits &limits)
{
    if (data.isEmpty() || data.size() > limits.pictureBytes)
        return std::nullopt;
    QImage image = ImageDecoding::decodeWebPicture(data, limits.picturePixels, limits.pictureSide);
    if (image.isNull())
        return std::nullopt;
    // The memory the pixels take, row padding included: 400 by 300 at 4 bytes a pixel costs
    // 480,000. Widened to 64 bits before multiplying, so it cannot overflow an int.
    const qint64 cost = qint64(image.bytesPerLine()) * image.height();
    return std::make_pair(std::move(image), cost);
}

} // namespace ondrel

#include "LinkFetcher.moc"
