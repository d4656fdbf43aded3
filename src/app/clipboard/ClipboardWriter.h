#pragma once

#include "model/Models.h"

#include <QList>
#include <QString>

namespace ondrel {

class ClipStore;
class SourceTracker;
struct PasteboardOffer;

namespace platform {
class Pasteboard;
}

// Writes clips back to the clipboard. Every write, whether it succeeds or not, becomes the
// capture baseline: the poll never takes Ondrel's own change for a copy made elsewhere.
// Main thread.
class ClipboardWriter {
public:
    ClipboardWriter(ClipStore &store, platform::Pasteboard &pasteboard, SourceTracker &sources);

    // Writes one clip ("Original", or a case transform name), marks it used and shows "Copied";
    // a failure is shown as the store's error and gives false.
    bool copy(const Clip &clip, const QString &transform);
    // Writes several clips as one item; false for an empty list.
    bool copyBatch(const QList<Clip> &clips);
    // Puts the content on the clipboard and takes the change as the baseline; throws
    // FileError fileWriteUnknown when the clipboard refused it.
    void write(const PasteboardOffer &content);

private:
    ClipStore &m_store;
    platform::Pasteboard &m_pasteboard;
    SourceTracker &m_sources;
};

} // namespace ondrel
