#pragma once

#include "MediaFixtures.h"
#include "RuntimeRig.h"
#include "TempLibrary.h"
#include "fake/FakePasteboard.h"
#include "model/Models.h"
#include "store/ClipStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace ondrel::test {

// The runtime on a temporary library, for the previews of one clip: clips are stored first
// (the previews look them up by identifier), attachments are written into the library's
// Assets folder.
struct ClipPreviewRig {
    RuntimeRig rig;

    ClipStore &store() { return *rig.store; }
    const AppDeps &app() { return rig.runtime->deps(); }
    QString folder() { return rig.store->directory(); }

    // The stored clip.
    Clip add(Clip clip)
    {
        const QUuid id = *rig.store->insert(clip, false).id;
        return *rig.store->clip(id);
    }
    Clip add(ClipKind kind, const QString &text, const QString &title = QStringLiteral("A clip"))
    {
        return add(Clip::create(kind, title, text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
    }
    // A clip of `kind` whose first attachment holds these bytes.
    Clip addWithFile(ClipKind kind, const QByteArray &bytes, const QString &name, const QString &title = QStringLiteral("Media"))
    {
        return add(MediaFixtures::clip(kind, {writeAsset(folder(), bytes, name)}, title));
    }
    // The absolute path of a stored attachment path.
    QString pathOf(const QString &stored) { return QDir(folder()).absoluteFilePath(stored); }

    QString clipboardText() const
    {
        for (const platform::Representation &item : rig.board.contents())
            if (item.type.startsWith(QLatin1String("text/plain")))
                return QString::fromUtf8(item.data);
        return {};
    }
};

inline const QString kPicturePNG = QStringLiteral("photo.png");

} // namespace ondrel::test
