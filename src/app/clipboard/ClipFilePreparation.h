#pragma once

#include "capture/CapturePreferences.h"
#include "model/ClipKind.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ondrel {

// The content of a future clip, read from one file.
struct PreparedClipFile {
    ClipKind kind = ClipKind::file; // svg, image, video or file
    QByteArray data;                // the whole file
    QString text;                   // svg: the markup when the file is valid UTF-8, cut to
                                    // PasteboardReader::kMaxTextBytes; else empty
    bool sensitive = false;         // ClipLogic::sensitive(text), decided while preparing
    QString name;                   // the file name with its extension
    QString suffix;                 // the extension as written; empty when there is none
    QString fingerprint;            // lowercase hexadecimal SHA-256 of data

    friend bool operator==(const PreparedClipFile &, const PreparedClipFile &) = default;
};

// Turns one local file into the content of a clip, off the main thread. Writes nothing.
namespace ClipFilePreparation {

// Largest file read: 100 MiB.
inline constexpr qint64 kMaxFileBytes = 104'857'600;

// Decides whether image bytes are an acceptable image.
using ImageTest = std::function<bool(const QByteArray &)>;

// Reads the file at `url` on a background thread. Nothing when the file's kind is not in
// `allowedKinds` (absent: every kind); its bytes are then never read.
//
// Fails with FileError fileReadInvalidFileName for a URL that is not a local file URL,
// fileReadUnsupportedScheme for anything but a regular file (a symbolic link is not followed),
// fileReadTooLarge over kMaxFileBytes, fileReadCorruptFile for an image that `validImage`
// refuses (an empty test refuses every image), the file system's own error (PosixError)
// when the file cannot be examined or read, and Cancelled when `token` is cancelled.
QCoro::Task<std::optional<PreparedClipFile>> read(QUrl url, std::optional<QList<ClipKind>> allowedKinds,
                                                  CancellationToken token,
                                                  ImageTest validImage = CapturePreferences::validImage);

// The same work, on the calling thread.
//
// The text of an svg file is its markup when the whole file is valid UTF-8, else empty; a
// longer markup keeps the whole characters that fit in PasteboardReader::kMaxTextBytes UTF-8
// bytes (the data keeps the whole file). `sensitive` is the sensitive-text verdict on that
// text, whatever the guard setting.
std::optional<PreparedClipFile> readNow(const QUrl &url, const std::optional<QList<ClipKind>> &allowedKinds,
                                        const CancellationToken &token, const ImageTest &validImage);

// The path extension of a file name as written: the text after the last dot, empty for a name
// without one, ending in one, or whose only dot starts it (".profile").
QString pathExtension(const QString &fileName);

} // namespace ClipFilePreparation

} // namespace ondrel
