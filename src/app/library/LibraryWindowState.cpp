/*
 * Keeps the library window's own view fields beside the clip view state its base class holds, and
 * sets that shared state from the saved preferences. A setter signals only when assignChanged
 * reports true.
 */
#include "LibraryWindowState.h"

#include "store/ClipStore.h"

namespace ondrel {

LibraryWindowState::LibraryWindowState(ClipStore &store, QObject *parent) : ClipViewState(store, parent) {}

void LibraryWindowState::setCollectionName(const QString &name)
{
    if (assignChanged(m_collectionName, name))
        emit collectionNameChanged();
}

void LibraryWindowState::setAddCollection(bool show)
{
    if (assignChanged(m_addCollection, show))
        emit addCollectionChanged();
}

void LibraryWindowState::setRenameCollection(std::optional<ClipCollection> collection)
{
    if (assignChanged(m_renameCollection, collection))
        emit renameCollectionChanged();
}

void LibraryWindowState::applyDefaults()
{
    const LibrarySnapshot &snapshot = store().snapshot();
    const Preferences &preferences = snapshot.preferences;
    setViewMode(preferences.defaultView);
    // Stays in force when the preferred name matches nothing below, for instance a collection that
    // no longer exists.
    QString destination = kAllClips;
    if (preferences.defaultCollection == kFavorites || preferences.defaultCollection == kPinned)
        destination = preferences.defaultCollection;
    // Runs after the fixed names so that a collection with the same name overrides them; among
    // equal names the first wins.
    for (const ClipCollection &collection : snapshot.collections) {
        if (collection.name == preferences.defaultCollection) {
            destination = destinationOf(collection);
            break;
        }
    }
    setDestination(destination);
}

void LibraryWindowState::clearRestrictions()
{
    setQuery(QString());
    setKind(std::nullopt);
    setSource(kAllApps);
    // Another destination is kept, so clearing inside a collection goes on showing that
    // collection.
    if (destination() == kFavorites || destination() == kPinned)
        setDestination(kAllClips);
}

} // namespace ondrel
