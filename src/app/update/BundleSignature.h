#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>

namespace ondrel::update {

// The signed file list of a bundle: "signature.json" at the bundle's top holds {"list": base64
// of the list's exact bytes, "signature": base64 of their Ed25519 signature}. The list is a
// JSON object {"team": text, "entries": [...]}, one entry per file, folder and symbolic link
// of the bundle but signature.json itself: {"path", "type": "file"|"directory"|"link"} and, for
// a file, "mode" (permission bits), "size" and "sha256"; for a link, "target".
namespace BundleSignature {

QString failedText(); // "Update verification failed. Your installed app is unchanged."

// The list of the bundle at `root` as it stands (read under lstat, links never followed).
// Throws the file system's error.
QByteArray describe(const QString &root, const QString &team, const CancellationToken &token = CancellationToken::none());

// Checks the bundle at `root` against its signature.json: the signature over the exact list
// bytes must verify with `publicKey`, the list's team must equal `team` (and "not set" never
// does), and every entry must match the tree under lstat: no file more or less, the same
// mode, size and SHA-256, the same link target, every link relative and resolving inside the
// bundle through whatever links it passes.
// Throws IntegrationError::setup(failedText()), or Cancelled.
void verify(const QString &root, const QByteArray &publicKey, const QString &team,
            const CancellationToken &token = CancellationToken::none());

} // namespace BundleSignature

} // namespace ondrel::update
