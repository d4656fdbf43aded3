#pragma once

#include "ClipKind.h"
#include "ClipList.h"
#include "util/Date.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ondrel {

// One global shortcut: the action identifier, a layout-independent virtual key code and a
// modifier mask (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
struct Shortcut {
    QString id;
    quint32 key = 0;
    quint32 modifiers = 0;
    bool enabled = true;

    Shortcut() = default;
    Shortcut(QString id_, quint32 key_, quint32 modifiers_, bool enabled_)
        : id(std::move(id_)), key(key_), modifiers(modifiers_), enabled(enabled_)
    {
    }

    static constexpr quint32 kCommand = 0x100;
    static constexpr quint32 kShift = 0x200;
    static constexpr quint32 kOption = 0x800;
    static constexpr quint32 kControl = 0x1000;

    // The 20 default shortcuts, built once.
    static const QList<Shortcut> &defaults();
    static const Shortcut &saveClipboard();
    static const Shortcut &multiClip();

    friend bool operator==(const Shortcut &, const Shortcut &) = default;
};

struct CombinedPart {
    QString text;
    QStringList assetPaths;

    CombinedPart() = default;
    CombinedPart(QString text_, QStringList assetPaths_) : text(std::move(text_)), assetPaths(std::move(assetPaths_)) {}

    friend bool operator==(const CombinedPart &, const CombinedPart &) = default;
};

struct Clip {
    QUuid id;
    ClipKind kind = ClipKind::text;
    QString title;
    QString text;
    QString source;
    QString sourceBundleID;
    Date createdAt;
    Date modifiedAt;
    Date lastUsedAt;
    bool favorite = false;
    bool pinned = false;
    std::optional<Shortcut> customShortcut;
    qint64 useCount = 0;
    double manualOrder = 0;
    std::optional<QUuid> collectionID;
    QString column = QStringLiteral("Saved");
    QStringList assetPaths;
    std::optional<QString> fingerprint;
    std::optional<QByteArray> richText;
    std::optional<QList<CombinedPart>> parts;
    QString ocr;
    QString trigger;
    std::optional<Date> reminder;
    bool remindOnReturn = false;
    bool isDemo = false;

    // A new clip: fresh identifier, dates of now, title derived from the text when empty.
    static Clip create(ClipKind kind, const QString &title, const QString &text, const QString &source,
                       const QString &sourceBundleID);
    // The title a clip without its own gets: the first non-empty line, cut to 90 characters.
    static QString derivedTitle(const QString &text);

    // Title, text, source and recognised text joined by single spaces.
    QString searchText() const;

    friend bool operator==(const Clip &, const Clip &) = default;
};

struct ClipCollection {
    QUuid id;
    QString name;
    QString color = QStringLiteral("#0080FF");
    std::optional<Date> modifiedAt;
    QStringList columns;

    static constexpr Date legacyModifiedAt = Date::fromUnix(0);
    static QStringList defaultColumns();
    static ClipCollection create(const QString &name);

    Date syncModifiedAt() const { return modifiedAt.value_or(legacyModifiedAt); }

    friend bool operator==(const ClipCollection &, const ClipCollection &) = default;
};

struct SmartRule {
    QUuid id;
    QString contains;
    QString source;
    std::optional<ClipKind> kind;
    std::optional<QUuid> collectionID;
    bool favorite = false;
    bool enabled = true;

    static SmartRule create();
    bool matches(const Clip &clip) const;
};

struct Preferences {
    std::optional<bool> watchScreenshots = false;
    std::optional<QByteArray> screenshotBookmark;
    std::optional<QString> screenshotFolderName;
    bool captureApproved = false;
    bool onboardingCompleted = false;
    QList<ClipKind> allowedCaptureKinds = clipkind::allKinds();
    bool captureSound = false;
    bool captureNotifications = false;
    CaptureMode captureMode = CaptureMode::automatic;
    bool paused = false;
    bool sensitiveGuard = true;
    QStringList ignoredApps = defaultIgnoredApps();
    qint64 limit = 1500;
    bool limitEnabled = false;
    qint64 safetyVersion = 2;
    bool menuBarOnly = false;
    qint64 retentionDays = 0;
    QString appearance = QStringLiteral("Dark");
    bool shelfEnabled = true;
    ShelfEdge shelfEdge = ShelfEdge::top;
    double shelfHoverDelay = 0.35;
    std::optional<bool> shelfOnHover = true;
    double shelfWidth = 740;
    double shelfCardSize = 170;
    QString clickBehavior = QStringLiteral("Copy");
    bool showFilters = true;
    bool showCollections = true;
    QString sorting = QStringLiteral("Newest");
    QString defaultView = QStringLiteral("Grid");
    QString defaultCollection = QStringLiteral("All clips");
    bool videoAutoplay = false;
    bool inlineEnabled = false;
    QList<Shortcut> shortcuts = Shortcut::defaults();
    bool iCloudEnabled = false;
    std::optional<QString> cloudAccountIdentity;
    bool cloudAccountNeedsConfirmation = false;

    // Password managers on this desktop: copies from them are never saved.
    static QStringList defaultIgnoredApps();

    friend bool operator==(const Preferences &, const Preferences &) = default;
};

// Identifier → date of deletion. Ordered by identifier so the written form is stable.
using TombstoneMap = QMap<QUuid, Date>;

struct LibrarySnapshot {
    qint64 version = 2;
    ClipList clips;
    QList<ClipCollection> collections;
    QList<SmartRule> rules;
    Preferences preferences;
    TombstoneMap tombstones;
    std::optional<TombstoneMap> collectionTombstones = TombstoneMap();
};

// What one published change of the library touched, so a view applies it instead of
// rebuilding from the whole library. Identifiers are listed once each, in no particular order.
struct LibraryChange {
    // New clips (a de-duplicated copy moved to the top is `moved` and `updated`).
    QList<QUuid> inserted;
    QList<QUuid> removed;
    // Clips whose record was replaced (any field).
    QList<QUuid> updated;
    // Clips whose position in library order changed, other than by insertion or removal.
    QList<QUuid> moved;
    bool preferences = false;
    bool rules = false;
    bool collections = false;
    bool tombstones = false;
    // Anything may have changed (opening, recovery, a whole library merged in).
    bool reset = false;

    static LibraryChange everything()
    {
        LibraryChange c;
        c.reset = c.preferences = c.rules = c.collections = c.tombstones = true;
        return c;
    }
    bool isEmpty() const
    {
        return inserted.isEmpty() && removed.isEmpty() && updated.isEmpty() && moved.isEmpty() && !preferences
               && !rules && !collections && !tombstones && !reset;
    }
};

} // namespace ondrel
