#pragma once

#include "Journey.h"
#include "model/Models.h"
#include "store/ClipStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace ondrel::journey {

// Every journey is walked in the light and in the dark appearance.
inline void appearanceRows()
{
    QTest::addColumn<QString>("appearance");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Dark");
}

// A clip as another application left it, for seeding a library before the launch.
struct Seed {
    QString text;
    QString source = QStringLiteral("Gedit");
    ClipKind kind = ClipKind::text;
};

inline void addClips(ClipStore &store, const QList<Seed> &seeds)
{
    for (const Seed &seed : seeds)
        store.insert(Clip::create(seed.kind, QString(), seed.text, seed.source, QStringLiteral("org.example.") + seed.source.toLower()));
}

// The clip in library.json whose text or title contains the needle (empty when none).
inline QJsonObject clipWith(const QJsonArray &clips, const QString &needle)
{
    for (const QJsonValue &value : clips) {
        const QJsonObject clip = value.toObject();
        if (clip.value(QStringLiteral("text")).toString().contains(needle)
            || clip.value(QStringLiteral("title")).toString().contains(needle))
            return clip;
    }
    return {};
}

inline bool libraryHolds(const Journey &user, const QString &needle)
{
    return !clipWith(user.clips(), needle).isEmpty();
}

// Types a path into the open file dialog's name field and accepts it.
inline bool chooseFile(Journey &user, const QString &path)
{
    const std::optional<AccessibleNode> field = user.waitFind([](const AccessibleNode &node) {
        return node.role() == QLatin1String("text") && node.isFocused();
    });
    if (!field)
        return false;
    user.press(QStringLiteral("Ctrl+A"));
    user.type(path);
    user.press(QStringLiteral("Return"));
    return true;
}

} // namespace ondrel::journey
