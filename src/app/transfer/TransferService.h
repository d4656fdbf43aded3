#pragma once

#include "CommandDialogs.h"

#include <QObject>

#include <memory>

class QMimeData;

namespace ondrel {

class ClipStore;
class ClipboardService;

// What comes into the library and goes out of it by the user's hand: "Import files…", the
// backup commands "Import library…" and "Export library…", and drops on our windows. Progress
// shows in a transfer panel; outcomes go to the store's toast and error lines.
class TransferService : public QObject {
    Q_OBJECT
public:
    // The most files one "Import files…" takes.
    static constexpr qsizetype kMaxImportedFiles = 200;

    struct Deps {
        ClipStore &store;
        ClipboardService &clipboard;
        // The file and password dialogs; none gives the real dialogs.
        std::shared_ptr<CommandDialogs> dialogs;
    };

    explicit TransferService(Deps deps, QObject *parent = nullptr);

    ClipStore &store() const { return m_deps.store; }
    ClipboardService &clipboard() const { return m_deps.clipboard; }

    // "Import files…": asks for files, then imports them one by one with a progress panel.
    void importFiles();
    // "Import library…" and "Export library…": the backup commands.
    void importLibrary();
    void exportLibrary();

    // A drop on the library window or the quick panel: each item is imported by itself, in
    // order (files, images, formatted and plain text). True when at least one import was
    // started: not for an item refused at once (a file URL that names no local file, image data
    // that is no acceptable image, text that is not UTF-8). The imports finish later and report
    // through the store; a refusal inside a started import (secure input, the sensitive-text
    // guard) does not change the answer.
    bool dropped(const QMimeData &data);

private:
    Deps m_deps;
};

} // namespace ondrel
