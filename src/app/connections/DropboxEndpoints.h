#pragma once

#include "DropboxHosts.h"

#include <QString>
#include <QUrl>

namespace ondrel {

struct DropboxTestEndpoints;

// Where the Dropbox calls go: Dropbox's own hosts over https. Only a test build can make one
// that points elsewhere (a fake server on the loopback address), through a type that exists in
// the test support alone.
class DropboxEndpoints {
public:
    DropboxEndpoints() = default;

    // The sign-in page and shared links.
    QUrl web(const QString &path) const { return make(m_webHost, path); }
    // Token, revocation and sharing calls.
    QUrl api(const QString &path) const { return make(m_apiHost, path); }
    // Uploads.
    QUrl content(const QString &path) const { return make(m_contentHost, path); }

private:
    friend struct DropboxTestEndpoints;
    QUrl make(const QString &host, const QString &path) const;

    QString m_scheme = QStringLiteral("https");
    QString m_webHost = dropboxhosts::web;
    QString m_apiHost = dropboxhosts::api;
    QString m_contentHost = dropboxhosts::content;
    int m_port = -1;
};

} // namespace ondrel
