#pragma once

#include "model/ClipList.h"
#include "ui/AppDeps.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QKeyEvent;

namespace ondrel {

class ClipViewState;

// The library window's commands on its selection: the keys the clip area answers and the
// batch actions the footer offers. Keeps no state of its own; it reads and writes the window
// state and acts through the application's store and clipboard service. Every command brings the
// window's derived values up to date first, so a key that follows a click at once sees it.
class LibraryCommands : public QObject {
    Q_OBJECT
public:
    static inline const QString kDeleteMessage = QStringLiteral("You can undo this in the library.");
    static inline const QString kCombineSeparator = QStringLiteral("\n\n");

    LibraryCommands(ClipViewState &state, const AppDeps &app, QObject *parent = nullptr);

    // The keys act only while the clip area has the focus and nothing covers it: the search
    // field does not have the focus, no sheet is open, no delete confirmation shows.
    bool keyboardActive() const;

    // Asks to delete these clips: the window shows the confirmation ("Delete 3 clips?") and
    // deletes only when it is confirmed. Nothing happens for no clips.
    void requestDelete(const QSet<QUuid> &ids);
    // Copies the selected clips: one as it is, several as one item in display order.
    void copySelection();
    // Moves the focus one clip on (+1) or back (-1) in display order, clamped at the ends; with
    // `extending` the selection becomes the range from the anchor to the new focus. False
    // (ignored) while the keys are inactive or nothing is on show.
    bool navigate(int offset, bool extending);
    // Selects every clip on show; the focus goes to the last one, the anchor to the first.
    void selectAll();
    // Puts the last deleted clips back. False when there is nothing to undo.
    bool undo();
    // Saves one combined clip of the selected clips in display order, a blank line between the
    // parts, and clears the selection.
    void combineSelection();
    // Takes the selected clips out of every collection (none), or into a collection.
    void moveSelectionToCollection(const std::optional<QUuid> &collectionID);
    // Puts the selected clips into a board column: in the collection on show when there is one,
    // else only their column changes (they keep their collection). One save either way.
    void moveSelection(const QString &column);
    // Moves the selected clips one step earlier (< 0) or later in the library's manual order
    // among the clips on show; the clips not on show keep their places.
    void shiftSelection(int step);
    // Moves dropped clips, as one block in their old relative order, directly before `target` in
    // the whole library's manual order (clips hidden by the window's filters count too). Only
    // while the library is sorted "Manual"; false (nothing changes) otherwise.
    bool reorderBefore(const QSet<QUuid> &ids, const QUuid &target);

    // The window's keys: Backspace and Delete ask to delete the selection, Space previews the
    // first selected clip, Return copies the selection, Ctrl+A selects all, Ctrl+C copies,
    // Ctrl+Z undoes a deletion, the arrows move (Shift extends). True when the key was handled;
    // false lets it travel on to the rest of the window. Held (auto-repeated) arrows and Ctrl
    // keys act once.
    bool handleKey(const QKeyEvent &event);

    // "Delete 1 clip?", "Delete 3 clips?".
    static QString deleteTitle(qsizetype count);

private:
    // Numbers the manual order 0, 1, 2 ... in `order` (a permutation of `manual`), editing only
    // the clips whose number changes, in one change and one save.
    void writeManualOrder(const ClipList &manual, const QList<QUuid> &order);

    ClipViewState &m_state;
    AppDeps m_app;
};

} // namespace ondrel
