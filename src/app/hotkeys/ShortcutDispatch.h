#pragma once

#include "model/ClipList.h"
#include "model/Models.h"

#include <QString>

#include <functional>

namespace ondrel {

class ClipStore;
class ClipboardService;

// What a global shortcut does when it fires, by its action identifier:
//   "Save Current Clipboard"  saves what the clipboard holds now as a clip
//   "Multi-Clip"              finishes the running Multi-Clip session, or begins one
//   "Clip <UUID>"             pastes that clip (a clip no longer there falls through)
//   "Quick Paste", "Shelf"    opens the quick panel or the shelf, or closes the one showing
//   "Sequential paste"        pastes the next clip of the newest-first order, one on per press
//   "Recent <N>"              pastes clip N (from 0) of the newest-first order
//   "Favorite <N>"            pastes favourite N (from 1) of the newest-first order
// The newest-first order is the library by creation date, newest first; clips created at the
// same instant keep their library order. Anything else does nothing.
//
// A paste puts the clip on the clipboard unchanged and then calls the paste hook, which types
// it into the application that was in front; without that hook the clip is only copied.
class ShortcutDispatch {
public:
    struct Deps {
        // Notes the window a paste should go to, before every paste action is looked at.
        std::function<void()> rememberPasteTarget;
        // Pastes the clip, already on the clipboard, into the application that was in front.
        std::function<void(const Clip &)> pasteIntoPreviousApplication;
        // Opens the quick panel (false) or the shelf (true), or closes the panel showing.
        std::function<void(bool shelf)> togglePanel;
    };

    ShortcutDispatch(ClipStore &store, ClipboardService &clipboard) : m_store(store), m_clipboard(clipboard) {}

    Deps deps;

    void run(const QString &id);

    // How many sequential pastes have been made this run.
    quint64 sequence() const { return m_sequence; }

    // Finishes the running Multi-Clip session, or begins one.
    static void toggleMultiClip(ClipStore &store);

private:
    void paste(const Clip &clip);

    ClipStore &m_store;
    ClipboardService &m_clipboard;
    quint64 m_sequence = 0;
};

} // namespace ondrel
