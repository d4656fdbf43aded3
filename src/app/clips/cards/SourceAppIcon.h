#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ondrel {

namespace platform {
class Workspace;
} // namespace platform

// Where an application's icon comes from, as its .desktop file names it.
struct SourceIconFile {
    QString themeName; // an icon theme name (Icon=firefox)
    QImage image;      // the decoded picture of an absolute Icon= path
};

// The icons of source applications, by desktop-file id, for the whole process. Each identifier
// is looked up once in the workspace's installed applications, which answers at once with the
// icon its desktop entry names; an absolute icon path is decoded on a worker thread, and the
// main thread only turns a theme name into a QIcon and keeps the answer (an icon, or none).
// When the workspace reads its applications again, identifiers answered "none" are looked up
// anew (an application found later, or installed since). An identifier that cannot be a desktop
// id is answered "none" at once, without any lookup.
class SourceIconResolver : public QObject {
    Q_OBJECT
public:
    static SourceIconResolver &shared();

    // Desktop ids: letters, digits, '.', '-' and '_', 1 to kMaxIdentifierLength characters.
    static constexpr qsizetype kMaxIdentifierLength = 255;
    static bool isPlausibleIdentifier(QStringView identifier);
    // Icon image files above this size are not read.
    static constexpr qint64 kMaxImageBytes = 2 * 1024 * 1024;
    // Decoded icons are scaled down to this side.
    static constexpr int kImageSide = 64;

    // The icon known for the identifier; none while it is unknown (its lookup is started then,
    // and resolved() follows) and when the application or its icon cannot be found.
    std::optional<QIcon> icon(const QString &identifier);
    // Whether a lookup for the identifier is still running.
    bool isPending(const QString &identifier) const;

    // Looks identifiers up in this workspace's installed applications (none: nothing is found).
    void followWorkspace(platform::Workspace *workspace);
    // Gives the icon an installed application's desktop entry names, as written, or none; on the
    // main thread. Replaces the workspace's look-up (tests).
    using Locator = std::function<std::optional<QString>(const QString &identifier)>;
    void setLocator(Locator locator);
    // Reads the icon a desktop entry names (Icon=, as written); runs on the worker thread.
    static std::optional<SourceIconFile> readIconFile(QString icon);

    // Lookups started so far (one per identifier, however often it is asked for, until the
    // workspace reads its applications again).
    int lookupCount() const { return m_lookups; }
    // Forgets every answer (tests; a changed set of installed applications).
    void clear();

signals:
    void resolved(const QString &identifier);

private:
    SourceIconResolver() = default;
    void installedApplicationsChanged();
    void finish(const QString &identifier, quint64 generation, std::optional<SourceIconFile> file);

    struct Entry {
        bool pending = true;
        std::optional<QIcon> icon;
    };
    QHash<QString, Entry> m_entries;
    QPointer<platform::Workspace> m_workspace;
    QMetaObject::Connection m_workspaceChanges;
    Locator m_locator;
    quint64 m_generation = 0;
    int m_lookups = 0;
};

// The icon of the application a clip came from, or the symbol of the clip's kind while no icon
// is known. It draws the icon scaled to fit its square, and the fallback symbol at a fixed
// size in the secondary colour. Hidden from accessibility.
class SourceAppIcon : public QWidget {
    Q_OBJECT
public:
    // `side`: the square it draws in; `symbolSize`: the fallback symbol's size.
    SourceAppIcon(QSize size, int symbolSize, QWidget *parent = nullptr);

    void setSource(const QString &identifier, const QString &fallbackSymbol);
    const QString &identifier() const { return m_identifier; }
    const QString &fallbackSymbol() const { return m_fallback; }
    // Whether an application icon is drawn (else the fallback symbol).
    bool showsAppIcon() const { return m_icon.has_value(); }

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QSize m_size;
    int m_symbolSize;
    QString m_identifier;
    QString m_fallback;
    std::optional<QIcon> m_icon;
};

} // namespace ondrel
