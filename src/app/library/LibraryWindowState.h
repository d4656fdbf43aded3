#pragma once

#include "clips/ClipViewState.h"

namespace ondrel {

// The one view state of the library window: the clip view state that every region of the
// window shares (sidebar, header, filters, clip area, footer), with the window's own sheets
// and actions. None of this is saved; the window starts from the initial values each time it
// is built.
class LibraryWindowState : public ClipViewState {
    Q_OBJECT
public:
    explicit LibraryWindowState(ClipStore &store, QObject *parent = nullptr);

    // The text field shared by the two collection dialogs.
    const QString &collectionName() const { return m_collectionName; }
    void setCollectionName(const QString &name);
    // The "New collection" dialog is showing.
    bool addCollection() const { return m_addCollection; }
    void setAddCollection(bool show);
    // The collection the "Rename collection" dialog renames, while it shows.
    const std::optional<ClipCollection> &renameCollection() const { return m_renameCollection; }
    void setRenameCollection(std::optional<ClipCollection> collection);

    // When the window is shown: the layout and the destination from the preferences. A
    // collection named like the default comes before the fixed destinations.
    void applyDefaults();
    // "Clear filters": no search, kind or source; "Favorites" and "Pinned" become "All clips".
    void clearRestrictions();

signals:
    void collectionNameChanged();
    void addCollectionChanged();
    void renameCollectionChanged();

private:
    QString m_collectionName;
    bool m_addCollection = false;
    std::optional<ClipCollection> m_renameCollection;
};

} // namespace ondrel
