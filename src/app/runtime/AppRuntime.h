#pragma once

#include <QObject>
#include <QPointer>

class QMimeData;

namespace ondrel {

class ClipStore;
class ClipboardService;

// The application's central runtime object. For now it holds the store and the clipboard
// service and handles drops on the windows; it grows into the whole runtime.
class AppRuntime : public QObject {
    Q_OBJECT
public:
    AppRuntime(ClipStore &store, ClipboardService &clipboard, QObject *parent = nullptr);

    ClipStore &store() const { return m_store; }
    ClipboardService &clipboard() const { return m_clipboard; }

    // A drop on the library window or the quick panel: each item is imported by itself, in
    // order (files, images, formatted and plain text). True when at least one import was
    // started: not for an item refused at once (a file URL that names no local file, image data
    // that is no acceptable image, text that is not UTF-8). The imports finish later and report
    // through the store; a refusal inside a started import (secure input, the sensitive-text
    // guard) does not change the answer.
    bool dropped(const QMimeData &data);

private:
    ClipStore &m_store;
    ClipboardService &m_clipboard;
};

} // namespace ondrel
