#pragma once

#include "TempLibrary.h"

#include "model/Models.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>

namespace ondrel::test {

// A small library on disk: two images, a combined clip whose parts share an attachment, a
// rich-text clip and a collection with board columns, plus settings and tombstones that an
// export must not carry.
struct ArchiveFixture {
    TempLibrary dir;
    LibrarySnapshot library;
    QString photoPath, diagramPath, notePath;

    ArchiveFixture()
    {
        QDir().mkpath(dir.file(QStringLiteral("Assets")));
        photoPath = addAsset(QStringLiteral("photo.png"), pngLike(4000, 7));
        diagramPath = addAsset(QStringLiteral("diagram.png"), pngLike(2500, 11));
        // Bytes with an embedded NUL: the length comes from the array, never from counting by hand.
        static constexpr char note[] = "%PDF-1.4\n\0\x01\x02 binary";
        notePath = addAsset(QStringLiteral("note.pdf"), QByteArray(note, sizeof note - 1));

        ClipCollection projects = ClipCollection::create(QStringLiteral("Projects"));
        projects.columns = {QStringLiteral("Ideas"), QStringLiteral("Doing"), QStringLiteral("Done")};
        library.collections.append(projects);

        Clip photo = Clip::create(ClipKind::image, QStringLiteral("Photo"), QString(), QStringLiteral("Files"),
                                  QStringLiteral("org.freedesktop.FileManager1"));
        photo.assetPaths = {photoPath};
        photo.collectionID = projects.id;
        photo.column = QStringLiteral("Doing");
        photo.customShortcut = Shortcut(QStringLiteral("clip"), 18, Shortcut::kCommand, true);
        photo.trigger = QStringLiteral(";ph");
        photo.reminder = Date(8.0e8);
        photo.remindOnReturn = true;
        photo.isDemo = true;
        library.clips.append(photo);

        Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Bundle"), QStringLiteral("first\nsecond"),
                                     QStringLiteral("Ondrel"), QStringLiteral("local.ondrel.app"));
        combined.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("first"), {diagramPath}),
                                             CombinedPart(QString(), {notePath, diagramPath})};
        combined.assetPaths = {diagramPath, notePath};
        library.clips.append(combined);

        Clip rich = Clip::create(ClipKind::text, QString(), QStringLiteral("Bold words"), QStringLiteral("Writer"),
                                 QStringLiteral("libreoffice-writer"));
        rich.richText = QByteArray("{\\rtf1\\ansi {\\b Bold} words}");
        library.clips.append(rich);

        Clip diagram = Clip::create(ClipKind::image, QStringLiteral("Diagram again"), QString(), QStringLiteral("Files"),
                                    QStringLiteral("org.freedesktop.FileManager1"));
        diagram.assetPaths = {diagramPath, diagramPath};
        library.clips.append(diagram);

        SmartRule rule = SmartRule::create();
        rule.contains = QStringLiteral("invoice");
        rule.collectionID = projects.id;
        library.rules.append(rule);

        library.preferences.limit = 42;
        library.preferences.appearance = QStringLiteral("Light");
        library.tombstones.insert(newUuid(), Date(7.0e8));
        library.collectionTombstones = TombstoneMap{{newUuid(), Date(7.1e8)}};
    }

    static QByteArray pngLike(int size, int seed)
    {
        QByteArray b("\x89PNG\r\n\x1a\n", 8);
        for (int i = 0; b.size() < size; ++i)
            b.append(char((i * seed + i / 7) & 0xFF));
        return b;
    }

    // Writes an attachment under Assets/<new UUID>/<name> and returns its stored path.
    QString addAsset(const QString &name, const QByteArray &bytes)
    {
        const QString path = QStringLiteral("Assets/") + uuidText(newUuid()) + u'/' + name;
        dir.write(path, bytes);
        return path;
    }
};

// Entries of a folder whose names begin with a prefix (hidden leftovers of a failed operation).
inline QStringList entriesWithPrefix(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

inline int permissionsOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Every file below a folder, relative to it.
inline QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// The FileError code f throws, or -1.
inline int fileErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FileError &e) {
        return int(e.code());
    }
    return -1;
}

} // namespace ondrel::test
