#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace ondrel::platform {

// True for a file URL of this computer: scheme "file" with an empty host or "localhost" and an
// absolute path. A file URL naming another host is not a local file.
bool isLocalFileUrl(const QUrl &url);

// The file URLs of a text/uri-list (comment lines and blank lines left out), each with its host
// removed so that toLocalFile() gives the path. None when the list holds no URL or any entry is
// not a local file URL: a mixed list counts as no files.
std::optional<QList<QUrl>> localFileUrls(const QByteArray &uriList);

} // namespace ondrel::platform
