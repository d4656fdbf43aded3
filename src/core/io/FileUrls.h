#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace ondrel {

// The one test of whether a URL names a file of this computer, for clipboard file lists, drops,
// file imports and the service: scheme "file" (any case), an empty host or "localhost" (any
// case) and an absolute path. A file URL naming another host is not a local file.
bool isLocalFileUrl(const QUrl &url);

// The file URLs of a text/uri-list (comment lines and blank lines left out), each with its host
// removed so that toLocalFile() gives the path. None when the list holds no URL or any entry is
// not a local file URL: a mixed list counts as no files.
std::optional<QList<QUrl>> localFileUrls(const QByteArray &uriList);

} // namespace ondrel
