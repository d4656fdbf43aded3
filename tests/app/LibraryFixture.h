/*
 * Fills a clip store with clips described by title, kind, source and a few flags, and turns
 * identifiers back into titles so that tests can compare readable lists. A clip added through
 * add() gets its creation time from a running counter, finds or makes its collection by name, and
 * is remembered in a map from title to identifier that titles() later searches in reverse. The
 * store is held by reference and has to outlive the fixture.
 */
#pragma once

#include "RuntimeRig.h"
#include "store/ClipStore.h"
#include "util/Uuid.h"

#include <QDateTime>

namespace ondrel::test {

// A few named clips for the library window's tests. Creation times step by one minute from a
// fixed moment in the order the clips are added, so "Newest" lists the last added first.
struct LibraryFixture {
    struct ClipEntry {
        ClipEntry(QString title_, ClipKind kind_ = ClipKind::text, QString source_ = QStringLiteral("Editor"),
             bool favorite_ = false, bool pinned_ = false, QString collection_ = QString(),
             QString column_ = QStringLiteral("Saved"))
            : title(std::move(title_)), kind(kind_), source(std::move(source_)), favorite(favorite_),
              pinned(pinned_), collection(std::move(collection_)), column(std::move(column_))
        {
        }
        QString title;
        ClipKind kind;
        QString source;
        bool favorite;
        bool pinned;
        QString collection; // a collection's name, made on first use
        QString column;
    };

    explicit LibraryFixture(ClipStore &store_) : store(store_) {}

    // Looks the name up and, when nothing matches, adds the collection and calls itself again, so
    // the second pass returns the identifier the store gave it.
    QUuid collection(const QString &name)
    {
        for (const ClipCollection &c : store.snapshot().collections)
            if (c.name == name)
                return c.id;
        store.addCollection(name);
        return collection(name);
    }

    QUuid add(const ClipEntry &entry)
    {
        Clip clip = Clip::create(entry.kind, entry.title, entry.title, entry.source, QStringLiteral("org.example.") + entry.source);
        // The counter goes up before use: the first clip gets 1'700'000'060, the second
        // 1'700'000'120.
        clip.createdAt = Date::fromUnix(1'700'000'000 + 60 * double(++added));
        clip.favorite = entry.favorite;
        clip.pinned = entry.pinned;
        clip.column = entry.column;
        if (!entry.collection.isEmpty())
            clip.collectionID = collection(entry.collection);
        const ClipStore::InsertResult result = store.insert(clip, false);
        // Titles are the keys, so a second clip with the same title replaces the first one's entry
        // and the earlier identifier then reads as "?" in titles().
        ids.insert(entry.title, *result.id);
        return *result.id;
    }

    QString destination(const QString &name)
    {
        // "@Work" becomes the identifier text of the collection "Work", which is made if it
        // doesn't exist yet; a name without "@" passes through unchanged.
        if (name.startsWith(u'@'))
            return uuidText(collection(name.mid(1)));
        return name;
    }

    QStringList titles(const ClipList &clips) const
    {
        QStringList list;
        for (const Clip &clip : clips)
            list.append(clip.title);
        return list;
    }

    QStringList titles(const QList<QUuid> &list) const
    {
        QStringList out;
        for (const QUuid &id : list)
            out.append(ids.key(id, QStringLiteral("?")));
        return out;
    }

    ClipStore &store;
    QHash<QString, QUuid> ids;
    int added = 0;
};

} // namespace ondrel::test
