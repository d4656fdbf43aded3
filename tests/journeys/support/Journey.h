#pragma once

#include "AccessibleNode.h"
#include "SyntheticInput.h"
#include "X11Desktop.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel {
class ClipStore;
}

namespace ondrel::journey {

using Test = std::function<bool(const AccessibleNode &)>;

// One person's road through Ondrel: the real `ondrel` program started in private folders on
// the test session's X server (with a tray host unless asked otherwise), seen through the
// accessibility bus, the screen, the clipboard and its library folder, and used through the
// mouse and keyboard. Nothing reaches into the program.
class Journey {
public:
    enum class Tray { shown, none };
    // appearance: "Light" or "Dark", the library's appearance preference.
    explicit Journey(QString appearance, Tray tray = Tray::shown);
    ~Journey();
    Journey(const Journey &) = delete;
    Journey &operator=(const Journey &) = delete;

    // Before the launch: a library whose owner has already approved capture and finished
    // the welcome, with what fill puts in (nothing for a first run when fill is not given
    // and firstRun is true).
    void seed(const std::function<void(ClipStore &)> &fill = {}, bool firstRun = false);
    // Starts `ondrel` and waits until it shows a window (or, windowless, joins the
    // accessibility bus). False with why() telling the reason. `started` runs as soon as the
    // process does, before anything is waited for (copies made at launch).
    bool launch(bool expectWindow = true, const std::function<void()> &started = {});
    // A second `ondrel` with the same folders; its exit status, or -1 when it ran on.
    int launchAgain(int timeoutMs = 20000);
    QProcess &process() { return m_app; }
    bool quit(); // SIGTERM, then the exit status 0

    // Waiting and finding. Every wait is bounded and processes this program's events.
    bool waitUntil(const std::function<bool()> &condition, int ms = 15000);
    std::optional<AccessibleNode> find(const Test &test);
    std::optional<AccessibleNode> waitFind(const Test &test, int ms = 15000);
    bool waitGone(const Test &test, int ms = 15000);
    // The application's showing top-level windows and menus.
    QList<AccessibleNode> windows();

    // The person's hands.
    bool click(const Test &test, int button = 1);
    bool doubleClick(const Test &test);
    bool clickWith(const QString &modifier, const Test &test);
    bool rightClick(const Test &test) { return click(test, 3); }
    // Clicks through a chain of menu items by name, such as {"File", "Import library…"}.
    bool choose(const QStringList &path);
    // An item of the open menu, without choosing it (to see whether it is there and enabled).
    std::optional<AccessibleNode> menuItem(const QString &name);
    // Closes the library window through the window manager, as its close button does, and
    // waits until it is gone.
    bool closeLibraryWindow();
    // Clicks into another application's window so that it is the active one, as before
    // copying or typing there.
    bool bringToFront(qint64 pid);
    void press(const QString &chord) { m_input.press(chord); }
    void type(const QString &text) { m_input.type(text); }
    SyntheticInput &input() { return m_input; }
    test::X11Desktop &desktop() { return m_desktop; }

    // What the program saved: library.json with the change journal applied, as opening would
    // read them (empty when unreadable).
    QJsonObject library() const;
    QJsonArray clips() const { return library().value(QStringLiteral("clips")).toArray(); }
    QJsonArray collections() const { return library().value(QStringLiteral("collections")).toArray(); }
    QString folder(const QString &relative = {}) const;
    // The CLIPBOARD's plain text, as another application pasting would get it.
    static QString clipboardText();

    // A screenshot of the application's windows and menus as they are now, to
    // build/screenshots/journey-<name>-<light|dark>.png.
    void shoot(const QString &name);
    // The colour the screen shows at a point.
    static QColor pixel(QPoint point);
    // A screenshot of the whole screen.
    void shootScreen(const QString &name);
    QString appearance() const { return m_appearance; }

    // Why the last step failed, with what the accessibility tree showed.
    QString why() const { return m_why; }
    const char *whyText() const;

private:
    QRect target(const Test &test);
    void startTrayHost();

    QString m_appearance;
    QTemporaryDir m_dir;
    QProcess m_app;
    QProcess m_trayHost;
    AccessibilityBus m_bus;
    SyntheticInput m_input;
    test::X11Desktop m_desktop;
    std::optional<AccessibleNode> m_root;
    QString m_why;
    mutable QByteArray m_whyBytes;
};

} // namespace ondrel::journey
