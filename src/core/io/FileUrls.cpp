/*
 * Decides whether a URL names a file on this machine and turns a line-based URI list into such
 * URLs, all or nothing.
 */
#include "FileUrls.h"

namespace ondrel {

bool isLocalFileUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return false;
    // Turns away file URLs with no path or a relative one, such as file:a/b.
    return url.path().startsWith(u'/');
}

std::optional<QList<QUrl>> localFileUrls(const QByteArray &uriList)
{
    QList<QUrl> urls;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed(); // also drops the CR of CR LF line ends
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.contains('\0'))
            return std::nullopt;
        QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (!isLocalFileUrl(url))
            return std::nullopt;
        url.setHost(QString());
        urls.append(url);
    }
    // A list of only comments and blank lines gives none rather than an empty list.
    if (urls.isEmpty())
        return std::nullopt;
    return urls;
}

} // namespace ondrel
