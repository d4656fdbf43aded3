#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;

// Saves image data as an image clip: the image's text is recognised, the sensitive-text guard
// is applied to it, the bytes are staged off the main thread and committed with the clip.
namespace ImageIngestion {

struct Result {
    // The saved clip, or the equal clip the commit moved to the top; none when refused.
    std::optional<QUuid> id;
    // The refusal came from the sensitive-text guard on the recognised text.
    bool sensitive = false;
    // The commit moved an equal clip the library held to the top instead of adding one.
    bool deduplicated = false;
};

// Runs on the main thread between its waits (text recognition, staging, removal of the
// staging folder); `authorized` is asked again after every wait and by the commit. Throws
// Cancelled (token cancelled, or the store went away), FileError fileReadTooLarge (over
// 100 MiB), TextRecognitionError, the staging error or the commit's error. The staging folder
// is removed in every outcome before the result is given or the failure passed on.
QCoro::Task<Result> save(QByteArray data, QString title, QString source, QString bundle, QString extension,
                         QString name, ClipStore *store, std::function<bool()> authorized,
                         CancellationToken token = CancellationToken::none());

} // namespace ImageIngestion
} // namespace ondrel
