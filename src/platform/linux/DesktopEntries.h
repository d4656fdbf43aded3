#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel::platform {

// An installed application, from its .desktop file.
struct DesktopEntry {
    QString id;             // file name relative to its applications folder, '/' as '-', no ".desktop"
    QString name;           // Name (localised when the file has the user's language)
    QString path;           // the .desktop file
    QString startupWMClass; // StartupWMClass
    QString execName;       // file name of the program Exec starts
};

// The .desktop files of the installed applications, indexed by id and searched by window class.
// Folders earlier in the list take precedence for the same id (the XDG order: the user's own
// folder first). The index is read on first use and read again when a folder changes.
class DesktopEntries {
public:
    // The XDG applications folders ($XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS).
    static QStringList standardFolders();

    explicit DesktopEntries(QStringList folders = standardFolders());

    std::optional<DesktopEntry> find(const QString &id);
    // The application a window belongs to, from its WM_CLASS instance and class and the file
    // name of its process's program: StartupWMClass first, then the desktop-file id (whole or
    // its last dotted part), then the program Exec starts.
    std::optional<DesktopEntry> match(const QString &instance, const QString &windowClass,
                                      const QString &programName = {});

    // Reads one .desktop file; none when it is not a visible application entry.
    static std::optional<DesktopEntry> parse(const QString &path, const QString &id);

private:
    void refreshIfChanged();

    QStringList m_folders;
    QList<QDateTime> m_stamps;
    bool m_loaded = false;
    QList<DesktopEntry> m_entries; // in precedence order
    QHash<QString, qsizetype> m_byId;
};

} // namespace ondrel::platform
