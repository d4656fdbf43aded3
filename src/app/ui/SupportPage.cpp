/*
 * Builds the https support address from the host compiled into the build; an empty QUrl means no
 * page, so available() is false and open() does nothing.
 */
#include "SupportPage.h"

#include "BuildInfo.h"

#include <QDesktopServices>

namespace ondrel::SupportPage {

QUrl url(const QString &host)
{
    if (host.trimmed().isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host.trimmed());
    url.setPath(QStringLiteral("/support"));
    return url.isValid() ? url : QUrl();
}

bool available()
{
    return !url(QString::fromUtf8(buildinfo::supportHost)).isEmpty();
}

void open()
{
    const QUrl page = url(QString::fromUtf8(buildinfo::supportHost));
    if (!page.isEmpty())
        QDesktopServices::openUrl(page);
}

} // namespace ondrel::SupportPage
