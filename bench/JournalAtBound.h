#pragma once

#include "LibraryGenerator.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace ondrel::bench {

// A copied text as a capture stores it (ordinary texts of the benchmarks' text library).
inline Clip copiedText(const QString &text)
{
    return Clip::create(ClipKind::text, QString(), text, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"));
}

// Journals copies of ordinary texts into the library in `folder` until its journal holds the
// fold bound (changejournal::kFoldBytes), as a long spell of copying leaves it, and copies
// library.json and the journal as they are then into the folder `keep` (before the store's quit
// folds them). Returns the number of copies.
inline int journalAtBound(const QString &folder, const QString &keep)
{
    int copies = 0;
    {
        ClipStore store(folder);
        store.setFoldDelay(std::numeric_limits<int>::max());
        store.setFoldBound(std::numeric_limits<qint64>::max());
        const LibrarySnapshot texts = generateTextLibrary(40000, 1234);
        while (QFileInfo(store.journalPath()).size() < changejournal::kFoldBytes && copies < texts.clips.size()) {
            // Many copies in one turn are appended together.
            SaveTicket last;
            for (int i = 0; i < 200 && copies < texts.clips.size(); ++i)
                last = store.insert(copiedText(texts.clips.at(copies++).text), true).saved;
            if (!store.wait(last))
                qFatal("could not journal the copies");
        }
        QDir().mkpath(keep);
        for (const QString &name : {ClipStore::kLibraryFileName, ClipStore::kJournalFileName}) {
            QFile::remove(keep + u'/' + name);
            if (!QFile::copy(folder + u'/' + name, keep + u'/' + name))
                qFatal("could not keep the library files");
        }
    }
    return copies;
}

// Puts the kept library.json and journal back into the library folder.
inline void restoreKept(const QString &keep, const QString &folder)
{
    for (const QString &name : {ClipStore::kLibraryFileName, ClipStore::kJournalFileName}) {
        QFile::remove(folder + u'/' + name);
        if (!QFile::copy(keep + u'/' + name, folder + u'/' + name))
            qFatal("could not restore the library files");
        QFile::setPermissions(folder + u'/' + name, QFile::ReadOwner | QFile::WriteOwner);
    }
}

} // namespace ondrel::bench
