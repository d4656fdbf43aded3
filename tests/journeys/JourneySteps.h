#pragma once

#include "Journey.h"
#include "model/Models.h"
#include "store/ClipStore.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QtTest>

#include <cstdlib>
#include <optional>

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

// Whether a colour read from the screen is the expected one, each channel within the tolerance.
inline bool near(QColor a, QColor b, int tolerance = 50)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether the screen shows something drawn in this rectangle: not one colour throughout.
inline bool drawnOnScreen(QRect box)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, box.x(), box.y(), box.width(), box.height()).toImage();
    if (shot.isNull())
        return false;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return true;
    return false;
}

// Where Ondrel's icon sits in the tray, once the tray host shows it.
inline std::optional<QRect> trayIcon(Journey &user)
{
    std::optional<QRect> icon;
    user.waitUntil([&] { return (icon = user.desktop().trayIconOf(user.process().processId())).has_value(); });
    return icon;
}

// Opens the tray icon's menu with a right click.
inline bool openTrayMenu(Journey &user)
{
    const std::optional<QRect> icon = trayIcon(user);
    if (!icon)
        return false;
    // A menu that just closed may still hold the pointer: a second right click then opens it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        user.input().click(icon->center(), 3);
        if (user.waitUntil([&] { return !user.desktop().popupsOf(user.process().processId()).isEmpty(); }, 3000))
            return true;
        user.press(QStringLiteral("Escape"));
    }
    return false;
}

} // namespace ondrel::journey
