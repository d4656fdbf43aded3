/*
 * Turns keys and batch actions into changes of the selection, the clipboard and the store.
 * Commands that read the selection refresh the window state first, because the visible ids and
 * selected clips are derived from it; they then write a changed selection back whole or hand the
 * ids to the store. Deleting stops halfway here: a pending request is left in the state, and while
 * it is there keyboardActive() is false, so further keys are refused. Both reordering commands
 * build the library's manual list afresh and share writeManualOrder.
 */
#include "LibraryCommands.h"

#include "ClipBatchActions.h"
#include "ClipViewState.h"
#include "clipboard/ClipboardService.h"
#include "logic/ClipLogic.h"
#include "store/ClipCombiner.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/SheetRouter.h"

#include <QHash>
#include <QKeyEvent>

#include <algorithm>

namespace ondrel {

LibraryCommands::LibraryCommands(ClipViewState &state, const AppDeps &app, QObject *parent)
    : QObject(parent), m_state(state), m_app(app)
{
}

bool LibraryCommands::keyboardActive() const
{
    return m_state.libraryFocused() && !m_state.searchFocused() && !m_app.sheets.editor() && !m_app.sheets.preview()
           && !m_app.sheets.settings() && !m_app.sheets.showingOnboarding() && !m_state.deletion();
}

QString LibraryCommands::deleteTitle(qsizetype count)
{
    return QStringLiteral("Delete ") + QString::number(count) + (count == 1 ? QStringLiteral(" clip?") : QStringLiteral(" clips?"));
}

void LibraryCommands::requestDelete(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    m_state.setDeletion(LibraryDeletion{ids, deleteTitle(ids.size()), kDeleteMessage});
}

void LibraryCommands::copySelection()
{
    m_state.refresh();
    // With nothing selected neither branch runs, so the clipboard keeps its content.
    const ClipList &clips = m_state.selectedClips();
    if (clips.size() == 1)
        m_app.clipboard.copy(clips.first(), QStringLiteral("Original"));
    else if (clips.size() > 1)
        m_app.clipboard.copyBatch(clips.toList());
}

bool LibraryCommands::navigate(int offset, bool extending)
{
    if (!keyboardActive())
        return false;
    m_state.refresh();
    const QList<QUuid> &visible = m_state.visibleIDs();
    if (visible.isEmpty())
        return false;
    ClipSelection selection = m_state.selection();
    // Index 0 stays the target when there is no focus or the focused clip is not on show, so the
    // first arrow press lands on the first clip whatever its direction.
    qsizetype target = 0;
    if (selection.focusedID) {
        const qsizetype focused = visible.indexOf(*selection.focusedID);
        // With five clips on show and the focus on index 4, +1 gives 5, which is clamped back to
        // 4.
        if (focused >= 0)
            target = std::clamp<qsizetype>(focused + offset, 0, visible.size() - 1);
    }
    const QUuid &id = visible.at(target);
    // An anchor that is unset or not on show gives -1; an extending move then acts as a plain one
    // and sets a new anchor.
    const qsizetype anchor = selection.anchor ? visible.indexOf(*selection.anchor) : -1;
    if (extending && anchor >= 0) {
        // The anchor may lie on either side of the target: anchor 4 and target 2 select indexes 2,
        // 3 and 4, the + 1 being there because the end iterator is exclusive. The anchor itself is
        // left alone, so a later step the other way shrinks the range again.
        const auto [from, to] = std::minmax(anchor, target);
        selection.ids = QSet<QUuid>(visible.cbegin() + from, visible.cbegin() + to + 1);
        selection.focusedID = id;
    } else {
        selection.ids = {id};
        selection.anchor = id;
        selection.focusedID = id;
    }
    m_state.setSelection(selection);
    return true;
}

void LibraryCommands::selectAll()
{
    m_state.refresh();
    const QList<QUuid> &visible = m_state.visibleIDs();
    ClipSelection selection;
    // With nothing on show the empty selection is still written, which clears the old one.
    if (!visible.isEmpty()) {
        selection.ids = QSet<QUuid>(visible.cbegin(), visible.cend());
        selection.anchor = visible.constFirst();
        selection.focusedID = visible.constLast();
    }
    m_state.setSelection(selection);
}

bool LibraryCommands::undo()
{
    ClipStore &store = m_app.store;
    if (!store.canUndoDeletion())
        return false;
    store.undoDeletion();
    return true;
}

void LibraryCommands::combineSelection()
{
    m_state.refresh();
    if (m_state.selection().ids.size() < 2)
        return;
    // The ids are an unordered set, so ordered() has to put them in display order before the texts
    // are joined. This must come before the selection is cleared.
    m_app.store.combiner().combine(m_state.selection().ordered(m_state.visibleIDs()), kCombineSeparator);
    m_state.setSelection(ClipSelection());
}

void LibraryCommands::moveSelectionToCollection(const std::optional<QUuid> &collectionID)
{
    m_state.refresh();
    if (m_state.selection().isEmpty())
        return;
    m_app.store.move(m_state.selection().ids, collectionID, std::nullopt);
}

void LibraryCommands::moveSelection(const QString &column)
{
    m_state.refresh();
    // The selection holds only clips on show once the state is current.
    const QSet<QUuid> ids = m_state.selection().ids;
    if (ids.isEmpty())
        return;
    ClipStore &store = m_app.store;
    // With a collection on show, one store call sets collection and column together; otherwise the
    // clips are edited in place and just the column is touched.
    if (const auto &collection = m_state.collection()) {
        store.move(ids, collection->id, column);
        return;
    }
    store.updateEach(ids, [&column](Clip &clip) { clip.column = column; });
}

void LibraryCommands::shiftSelection(int step)
{
    m_state.refresh();
    const QSet<QUuid> &selected = m_state.selection().ids;
    if (selected.isEmpty())
        return;
    ClipStore &store = m_app.store;
    // The library's manual order, and the clips on show in that order. The window may lay its
    // clips out in another order (sections, board columns); shifting there would write that
    // layout into the manual order of every clip on show.
    const ClipList manual = ClipLogic::filterShared(store.clips(), QString(), std::nullopt,
                                                    ClipViewState::kAllApps, false, std::nullopt,
                                                    QStringLiteral("Manual"));
    const QList<QUuid> &visible = m_state.visibleIDs();
    const QSet<QUuid> shown(visible.cbegin(), visible.cend());
    QList<QUuid> full;
    full.reserve(manual.size());
    QList<QUuid> shownInOrder;
    shownInOrder.reserve(visible.size());
    for (const Clip &clip : manual) {
        full.append(clip.id);
        if (shown.contains(clip.id))
            shownInOrder.append(clip.id);
    }
    // The step is taken among the shown clips, then merged into the full order. With A B C D E in
    // the library, A C E on show and E moved by -1, the shown order becomes A E C and the full
    // order A B E D C.
    const QList<QUuid> shifted = ClipBatchActions::shifting(selected, step, shownInOrder);
    writeManualOrder(manual, ClipBatchActions::replacingVisibleOrder(shifted, full));
}

bool LibraryCommands::reorderBefore(const QSet<QUuid> &ids, const QUuid &target)
{
    ClipStore &store = m_app.store;
    if (store.snapshot().preferences.sorting != QLatin1String("Manual"))
        return false;
    const ClipList manual = ClipLogic::filterShared(store.clips(), QString(), std::nullopt,
                                                    ClipViewState::kAllApps, false, std::nullopt,
                                                    QStringLiteral("Manual"));
    QList<QUuid> full;
    full.reserve(manual.size());
    for (const Clip &clip : manual)
        full.append(clip.id);
    writeManualOrder(manual, ClipBatchActions::moving(ids, target, full));
    // True means the drop was accepted, even if the order came out the same and nothing was
    // written.
    return true;
}

void LibraryCommands::writeManualOrder(const ClipList &manual, const QList<QUuid> &order)
{
    ClipStore &store = m_app.store;
    // Only the clips whose number changes are edited, in one change and one save: a step or a
    // drop touches a few clips, not every clip of the library (nor marks them all as modified).
    QHash<QUuid, double> numbers;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QUuid &id = order.at(i);
        // `order` must not be longer than `manual`, as both are read at index i. A clip still in
        // its old place is taken from the list, which saves the store lookup.
        const Clip *clip = id == manual.at(i).id ? &manual.at(i) : store.clip(id);
        // Numbers are compared with positions: if A B C D hold 0 to 3 and D goes before B, then D,
        // B and C get 1, 2 and 3 while A is left out.
        if (clip && clip->manualOrder != double(i))
            numbers.insert(id, double(i));
    }
    if (numbers.isEmpty())
        return;
    const QSet<QUuid> changed(numbers.keyBegin(), numbers.keyEnd());
    store.updateEach(changed, [&numbers](Clip &clip) { clip.manualOrder = numbers.value(clip.id); });
}

bool LibraryCommands::handleKey(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // A key right after a change of filter acts on what is on show now, never on clips that
    // just left the list.
    m_state.refresh();
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!keyboardActive() || m_state.selection().isEmpty())
            return false;
        requestDelete(m_state.selection().ids);
        return true;
    case Qt::Key_Space:
        if (!keyboardActive() || m_state.selectedClips().isEmpty())
            return false;
        m_app.sheets.inspect(m_state.selectedClips().first());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!keyboardActive() || m_state.selectedClips().isEmpty())
            return false;
        copySelection();
        return true;
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_Z:
        // One guard serves the three letters: a plain letter is refused, and holding Ctrl+Z cannot
        // undo several deletions in a row.
        if (event.isAutoRepeat() || !modifiers.testFlag(Qt::ControlModifier) || !keyboardActive())
            return false;
        if (event.key() == Qt::Key_A) {
            selectAll();
            return true;
        }
        if (event.key() == Qt::Key_C) {
            if (m_state.selectedClips().isEmpty())
                return false;
            copySelection();
            return true;
        }
        // With nothing to undo the key counts as not handled.
        return undo();
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Left: {
        if (event.isAutoRepeat())
            return false;
        // Both axes step through the display order, so Down goes to the next clip, not to the row
        // beneath. navigate() checks keyboardActive() itself.
        const int offset = event.key() == Qt::Key_Down || event.key() == Qt::Key_Right ? 1 : -1;
        return navigate(offset, modifiers.testFlag(Qt::ShiftModifier));
    }
    default:
        return false;
    }
}

} // namespace ondrel
