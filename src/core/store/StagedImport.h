#pragma once

#include "PreparedAsset.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QUuid>

#include <functional>

namespace ondrel {

class ClipStore;

// The last step of every file and image import: a staged attachment joins the library with its
// clip. It lives with its store.
class StagedImport final {
public:
    explicit StagedImport(ClipStore &store) : m_store(store) {}

    // Where the clip is stored: its identifier, or that of an equal clip the library held,
    // which was moved to the top instead (`deduplicated`).
    struct Result {
        QUuid id;
        bool deduplicated = false;
    };
    // Promotes the staged attachment and inserts its clip (with de-duplication unless
    // `deduplicate` is off: a derived image is always a clip of its own), then waits for the
    // write. On failure the clip is taken out of the library again, the attachment is back
    // in its staging folder, and the error is thrown: Cancelled, FileError
    // fileWriteNoPermission (needs recovery, or `authorized` answered no), the move error, or
    // fileWriteUnknown when the clip was not stored.
    QCoro::Task<Result> commit(PreparedAsset asset, Clip clip, std::function<bool()> authorized,
                               CancellationToken token, bool deduplicate = true);

private:
    ClipStore &m_store;
};

} // namespace ondrel
