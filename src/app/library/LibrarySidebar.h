#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace ondrel {

class LibraryWindowState;

// One row of the sidebar: an icon, a title and an optional count; the accent fills it while it
// stands for what the window shows. Its object name is "nav-" and the title.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString &title, const QString &icon, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCount(std::optional<qsizetype> count);
    std::optional<qsizetype> count() const { return m_count; }
    // A collection's colour: the icon becomes a small dot in it.
    void setColor(std::optional<QColor> color);
    // Icon and title in the secondary text colour ("Add collection").
    void setSecondary(bool secondary);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    std::optional<qsizetype> m_count;
    std::optional<QColor> m_color;
    bool m_selected = false;
    bool m_secondary = false;
};

// The left column of the library window: the brand, the fixed destinations, the kinds, the
// collections with their counts and colours, settings and the capture status. It keeps no
// state of its own beyond the counts: it reads and writes the window state and acts through
// the store. The counts cover the whole library, whatever the window's filters, and are taken
// in one pass over the library per burst of changes.
class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    struct Counts {
        qsizetype all = 0;
        qsizetype favorites = 0;
        qsizetype pinned = 0;
        QHash<QUuid, qsizetype> collections;
    };

    LibrarySidebar(LibraryWindowState &state, const AppDeps &app, QWidget *parent = nullptr);

    const Counts &counts() const { return m_counts; }
    // The counts of a library: one pass over its clips.
    static Counts count(const LibrarySnapshot &library);

    // The context menu of a collection's row: "Rename", "Collection color", "Delete collection".
    QMenu *collectionMenu(const ClipCollection &collection, QWidget *parent);
    // "Rename": the name goes into the shared text field and the rename dialog opens.
    void rename(const ClipCollection &collection);
    // "Delete collection": removed at once (its clips stay), and the window shows all clips.
    void remove(const ClipCollection &collection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onLibraryChanged(const LibraryChange &change);
    void recount();
    void rebuildCollections();
    void updateSelection();
    void updateStatus();
    void recolourTexts();
    // The "Settings" row opens settings only while the settings window exists.
    void updateSettingsRow();
    SidebarRow *addRow(QVBoxLayout *column, const QString &title, const QString &icon);
    QLabel *sectionLabel(const QString &text);

    LibraryWindowState &m_state;
    AppDeps m_app;
    Counts m_counts;
    QTimer m_countTimer;

    SidebarRow *m_all = nullptr;
    SidebarRow *m_favorites = nullptr;
    SidebarRow *m_pinned = nullptr;
    QList<std::pair<ClipKind, SidebarRow *>> m_kindRows;
    QWidget *m_collectionsArea = nullptr;
    QVBoxLayout *m_collectionsColumn = nullptr;
    QList<std::pair<ClipCollection, SidebarRow *>> m_collectionRows;
    SidebarRow *m_settings = nullptr;
    QWidget *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
    QList<QPointer<QLabel>> m_secondaryLabels;
    QVBoxLayout *m_rows = nullptr;
    // What the collection rows were built from.
    QList<ClipCollection> m_shownCollections;
    bool m_showCollections = true;
};

} // namespace ondrel
