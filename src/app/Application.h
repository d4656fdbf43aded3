#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace ondrel {

class AppRuntime;
class LibraryWindow;
class SignalQuit;

namespace platform {
class DesktopServices;
class ForeignDropReader;
} // namespace platform

// The library folder: ~/.local/share/Ondrel (created 0700 on first use by the store).
QString defaultLibraryFolder();

// The running application: the desktop parts, the one runtime, the library window and the tray
// icon. The runtime starts at launch (capture runs whether or not the window is ever shown);
// the window is shown once the library is loaded, unless menu-bar-only mode is on and the
// desktop has a tray. Closing the window keeps the application running; Ctrl+Q, SIGINT and
// SIGTERM save and quit, and quitting saves the library once more.
class Application : public QObject {
    Q_OBJECT
public:
    // Needs a QApplication.
    explicit Application(QString libraryFolder = defaultLibraryFolder(), QObject *parent = nullptr);
    ~Application() override;

    AppRuntime &runtime() const { return *m_runtime; }
    LibraryWindow &window() const { return *m_window; }

    // Brings the library window up (the tray's "Open Library").
    void showLibrary();
    // A later start of Ondrel asked for the window: shown now, or as soon as the library is
    // loaded (also in menu-bar-only mode).
    void showRequested();

    // Ondrel's own application identifier on the desktop.
    static inline const QString kIdentifier = QStringLiteral("local.ondrel.app");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void libraryLoaded();
    void windowShown();
    void setMenuBarOnly(bool menuBarOnly);
    void reportReadyOnce();

    // The library window off the taskbar (menu-bar-only mode), or on it again.
    void setSkipTaskbar(bool skip);

    std::unique_ptr<platform::DesktopServices> m_desktop;
    std::unique_ptr<AppRuntime> m_runtime;
    std::unique_ptr<LibraryWindow> m_window;
    // The window is placed on its screen once, before it first shows.
    bool m_windowPlaced = false;
    bool m_showWhenLoaded = false;
    QPointer<QSystemTrayIcon> m_tray;
    SignalQuit *m_signalQuit = nullptr;
    bool m_menuBarOnly = false;
    // Where "window shown and library loaded" is reported once (ONDREL_REPORT_READY=<fd>).
    int m_readyFd = -1;
    // Drops from other applications, read within limits off the main thread (where the
    // desktop can).
    std::unique_ptr<platform::ForeignDropReader> m_dropReader;
};

} // namespace ondrel
