#pragma once

#include "image/ImageTransforms.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;

// Stores the result of an image tool as a new image clip beside its source, which never
// changes. The only way the image tools write to the library.
namespace DerivedImages {

// Reads the text of encoded image bytes (the text recognizer; tests give their own).
using Recognizer = std::function<QCoro::Task<QString>(QByteArray)>;
Recognizer defaultRecognizer();

// The new clip's source fields.
inline const QString kSource = QStringLiteral("Ondrel");
inline const QString kBundleID = QStringLiteral("local.ondrel.app");

// Saves `image` as a new image clip titled `title` ("Untitled clip" when empty) with the
// attachment named `filename`, in the source clip's collection and board column; its `ocr` is
// the recognised text and its fingerprint the SHA-256 of the bytes in lowercase hexadecimal.
// Added at the top without de-duplication (the same result saved twice gives two clips) and
// without a Multi-Clip slot.
//
// Runs on the main thread between its waits: the bytes are recognised and staged off it, then
// the library's recovery state and the sensitive-text guard are checked again, and the clip is
// committed with its attachment. Returns the new identifier, or none when the library needs
// recovery or the guard holds the recognised text back (nothing written). Throws
// ImageTransformError tooLarge (over 100 MiB, before recognition), the recognizer's error, the
// staging error, Cancelled (the token, checked before and after recognition and before the
// commit, or the store gone), or the commit's FileError when the write fails; the commit then
// takes the clip out again. In every outcome the staged copy is removed, so a failure leaves
// neither a clip nor a file behind and a retry adds exactly one clip.
QCoro::Task<std::optional<QUuid>> saveDerived(TransformedImage image, Clip original, QString title, QString filename,
                                              ClipStore *store, Recognizer recognize,
                                              CancellationToken token = CancellationToken::none());

} // namespace DerivedImages
} // namespace ondrel
