/*
 * Runs the real program as a child process inside a temporary set of folders and drives it from
 * outside. seed() writes the library, then launch() starts the process with its home and XDG
 * folders pointed into m_dir and fills m_root, from which windows() and find() read the screen
 * anew on each call. A click looks up a node, takes its rectangle and sends synthetic input to its
 * centre. Waits go mostly through waitUntil(), which keeps the event loop turning so that process
 * states and accessibility signals can arrive. m_why keeps the latest recorded failure and is not
 * cleared by a later success.
 */
#include "Journey.h"

#include "ChildProcess.h"

#include "Screenshots.h"
#include "model/LibraryCoding.h"
#include "store/ClipStore.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMimeData>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>

#include <csignal>

namespace ondrel::journey {

namespace {

// Applies separately to joining the accessibility bus and to showing the first window, so those
// two waits together can last about 60 s.
constexpr int kLaunchMs = 30000; // a sanitizer build starts slowly

} // namespace

// Both processes are handed to test::endWithTest() before either is started.
Journey::Journey(QString appearance, Tray tray) : m_appearance(std::move(appearance))
{
    test::endWithTest(m_app);
    test::endWithTest(m_trayHost);
    // These are the five folders launch() names in the environment, so a name changed here has to
    // change there too.
    for (const char *sub : {"data", "config", "cache", "runtime", "home"})
        QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
    // The XDG rules want a runtime directory that only its owner can enter, which mkpath() does
    // not see to.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (tray == Tray::shown)
        startTrayHost();
}

// Stops the program and then the tray host while the members are still alive, so that m_dir
// removes the private folders only after this has run.
Journey::~Journey()
{
    for (QProcess *p : {&m_app, &m_trayHost}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        // Each process gets 5 s to end by itself on terminate(), then is killed and waited for up
        // to another 3 s.
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

// Runs from the constructor, so the tray is there before launch() starts the program. When trayer
// is not installed it returns quietly and the journey goes on without a tray host.
void Journey::startTrayHost()
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        return;
    m_trayHost.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--SetDockType", "true", "--SetPartialStrut", "false"});
    m_trayHost.waitForStarted(5000);
    // A started process has not necessarily claimed the system tray yet, hence the second wait, on
    // the desktop itself.
    waitUntil([this] { return m_desktop.hasSystemTray(); }, 10000);
}

QString Journey::folder(const QString &relative) const
{
    // "data" is what launch() passes as XDG_DATA_HOME, so this path has to match the place where
    // the program looks for its library. folder("library.json") gives data/Ondrel/library.json
    // under m_dir.
    const QString library = m_dir.filePath(QStringLiteral("data/Ondrel"));
    return relative.isEmpty() ? library : library + u'/' + relative;
}

void Journey::seed(const std::function<void(ClipStore &)> &fill, bool firstRun)
{
    ClipStore store(folder());
    // The preferences are set before fill runs, so fill sees them and may still change them. With
    // firstRun true both flags become false.
    store.updatePreferences([this, firstRun](Preferences &p) {
        p.appearance = m_appearance;
        p.captureApproved = !firstRun;
        p.onboardingCompleted = !firstRun;
    });
    if (fill)
        fill(store);
    // Comes last so that it covers the preferences as well as what fill put in.
    store.flush();
}

// Goes through the stages in order: process started, callback run, bus joined, window shown. Each
// stage that fails records its own reason and returns at once, leaving a process that did start
// running until quit() or the destructor.
bool Journey::launch(bool expectWindow, const std::function<void()> &started)
{
    // Starts from the test's own environment, so that the display and the session bus stay
    // reachable, and overrides only what has to be private or fixed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Makes Qt switch its accessibility bridge on without a screen reader running; the lookups in
    // this class depend on that tree.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Qt's own file dialogs, whose fields the accessibility bus shows.
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    m_app.setProcessEnvironment(env);
    // The program's output appears in the test's own log instead of being buffered in m_app.
    m_app.setProcessChannelMode(QProcess::ForwardedChannels);
    m_app.start(QStringLiteral(ONDREL_APP_BINARY), {});
    if (!m_app.waitForStarted(10000)) {
        m_why = QStringLiteral("ondrel did not start");
        return false;
    }
    if (started)
        started();
    if (!m_bus.isConnected()) {
        m_why = QStringLiteral("no accessibility bus on the session bus");
        return false;
    }
    // The assignment inside the condition is intended: each try overwrites m_root, so a root from
    // an earlier launch is replaced and the successful one stays for windows().
    if (!waitUntil([this] { return (m_root = m_bus.application(m_app.processId())).has_value(); }, kLaunchMs)) {
        m_why = QStringLiteral("ondrel never joined the accessibility bus");
        return false;
    }
    if (expectWindow && !waitUntil([this] { return !windows().isEmpty(); }, kLaunchMs)) {
        m_why = QStringLiteral("ondrel showed no window");
        return false;
    }
    return true;
}

// Needs an earlier launch(), because the environment is copied from m_app. A QProcess with an
// empty environment inherits the test's, which would lead the second instance away from the
// private folders.
int Journey::launchAgain(int timeoutMs)
{
    QProcess second;
    test::endWithTest(second);
    second.setProcessEnvironment(m_app.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(ONDREL_APP_BINARY), {});
    if (!second.waitForStarted(10000))
        return -1;
    // The state of second changes as events are processed, which waitUntil() does between its
    // checks.
    if (!waitUntil([&] { return second.state() == QProcess::NotRunning; }, timeoutMs)) {
        second.kill();
        second.waitForFinished(3000);
        return -1;
    }
    // A crash has no meaningful exit code, so it is reported as -1, like a failed start or a
    // timeout.
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

bool Journey::quit()
{
    ::kill(pid_t(m_app.processId()), SIGTERM);
    // Allows 20 s for an orderly end. The process is not killed here when that runs out; the
    // destructor does that.
    if (!waitUntil([this] { return m_app.state() == QProcess::NotRunning; }, 20000)) {
        m_why = QStringLiteral("ondrel did not end on SIGTERM");
        return false;
    }
    // Ending is not enough: a crash or a nonzero exit code also makes this false.
    return m_app.exitStatus() == QProcess::NormalExit && m_app.exitCode() == 0;
}

// Checks the condition, processes waiting events for at most 50 ms, and repeats. The condition may
// be called many times, so it has to bear repetition; several callers use it to store what they
// found.
bool Journey::waitUntil(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // One last look, since the final round of events may have made the condition true. It also
    // means that a wait of 0 ms still checks once.
    return condition();
}

// Asks the tree again on each call, so the result is a snapshot. Before launch() has found the
// root it is empty, which makes find() come back empty as well.
QList<AccessibleNode> Journey::windows()
{
    if (!m_root)
        return {};
    QList<AccessibleNode> out;
    for (const AccessibleNode &child : m_root->children()) {
        if (child.isShowing())
            out.append(child);
    }
    return out;
}

std::optional<AccessibleNode> Journey::find(const Test &test)
{
    // The newest window first: a menu or a sheet lies over the window it came from.
    const QList<AccessibleNode> shown = windows();
    // Walks the children from last to first and tests each window itself before what lies under
    // it. If a dialog and the window below both have a "Cancel" button, the later one in the list
    // wins.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (test(*it))
            return *it;
        if (std::optional<AccessibleNode> node = it->find(test))
            return node;
    }
    return std::nullopt;
}

std::optional<AccessibleNode> Journey::waitFind(const Test &test, int ms)
{
    std::optional<AccessibleNode> node;
    // The condition stores its result in node, so the node returned is the one from the successful
    // try and no second search is needed.
    if (waitUntil([&] { return (node = find(test)).has_value(); }, ms))
        return node;
    m_why = QStringLiteral("not found on the screen; the windows show:\n");
    for (const AccessibleNode &window : windows())
        m_why += window.role() + QStringLiteral(" \"") + window.name() + QStringLiteral("\"\n") + window.dump(30);
    // The whole tree goes to the log; the failure message keeps only its start.
    qWarning().noquote() << m_why;
    return std::nullopt;
}

// True at once when nothing matches to begin with, so a caller that means "it went away" has to
// see the node first.
bool Journey::waitGone(const Test &test, int ms)
{
    if (waitUntil([&] { return !find(test).has_value(); }, ms))
        return true;
    m_why = QStringLiteral("still on the screen");
    return false;
}

// Shared by the clicking methods. Both failures, no such node and a node without an area, come
// back as an empty rectangle, so callers need a single check and m_why tells the two apart.
QRect Journey::target(const Test &test)
{
    const std::optional<AccessibleNode> node = waitFind(test);
    if (!node)
        return {};
    const QRect box = node->extents();
    if (box.isEmpty())
        m_why = QStringLiteral("\"") + node->name() + QStringLiteral("\" has no place on the screen");
    return box;
}

bool Journey::click(const Test &test, int button)
{
    const QRect box = target(test);
    if (box.isEmpty())
        return false;
    m_input.click(box.center(), button);
    return true;
}

bool Journey::doubleClick(const Test &test)
{
    const QRect box = target(test);
    if (box.isEmpty())
        return false;
    m_input.doubleClick(box.center());
    return true;
}

bool Journey::clickWith(const QString &modifier, const Test &test)
{
    const QRect box = target(test);
    if (box.isEmpty())
        return false;
    m_input.clickWith(modifier, box.center());
    return true;
}

// Waits until no window of the application is showing, not just the library window, so another
// window left open makes this fail after the default 15 s.
bool Journey::closeLibraryWindow()
{
    std::optional<xcb_window_t> window;
    if (!waitUntil([&] { return (window = m_desktop.windowTitled(m_app.processId(), QStringLiteral("Ondrel"))).has_value(); })) {
        m_why = QStringLiteral("no library window to close");
        return false;
    }
    m_desktop.close(*window);
    if (!waitUntil([this] { return windows().isEmpty(); })) {
        m_why = QStringLiteral("the library window did not close");
        return false;
    }
    return true;
}

bool Journey::bringToFront(qint64 pid)
{
    QList<QPair<xcb_window_t, QString>> windows;
    if (!waitUntil([&] { return !(windows = m_desktop.windowsOf(pid)).isEmpty(); }, 10000)) {
        m_why = QStringLiteral("the other application shows no window");
        return false;
    }
    // Clicks the middle of the first window listed, as a person would. The click really lands
    // there, so whatever lies at that point receives it.
    m_input.click(m_desktop.screenRect(windows.first().first).center());
    // Activation happens in other processes after the click, so it has to be waited for.
    if (!waitUntil([&] { return m_desktop.activeProcess() == pid; }, 10000)) {
        m_why = QStringLiteral("the other application did not become active");
        return false;
    }
    return true;
}

// Looks in the windows' tree first, then walks an open popup with the Down key. The match is by
// prefix: "Copy" also finds "Copy Ctrl+C", and equally any longer title starting with "Copy", so
// give enough of the name to be unique. Down moves the selection, so the highlighted item may
// differ afterwards.
std::optional<AccessibleNode> Journey::menuItem(const QString &name)
{
    // Menu items may carry their key hint after the title.
    const Test test = [name](const AccessibleNode &node) {
        const QString role = node.role();
        return (role == QLatin1String("menu item") || role == QLatin1String("menu")) && node.name().startsWith(name);
    };
    // Items of the menu bar's menus are in the window's tree; a popup menu shows its items
    // once the keyboard moves into it.
    // A menu opened for the first time can take seconds to show in a sanitizer build: the keys
    // go on until it does, within a bound.
    std::optional<AccessibleNode> found = find(test);
    const QDeadlineTimer deadline(15000);
    while (!found && !deadline.hasExpired()) {
        // Without this, the focus left from before the key press would satisfy the wait below and
        // its parent would be taken for the menu.
        m_bus.forgetFocus();
        m_input.press(QStringLiteral("Down"));
        std::optional<AccessibleNode> menu;
        // The focus arrives as a bus signal while waitUntil() processes events. Each round waits
        // up to 3 s for it, so the last round can run past the 15 s deadline.
        waitUntil([&] {
            const std::optional<AccessibleNode> focused = m_bus.focused();
            menu = focused ? focused->parent() : std::nullopt;
            return menu.has_value();
        }, 3000);
        // The focused item's parent is the menu, so its siblings are searched with a depth limit
        // of 1.
        if (menu)
            found = menu->find(test, 1);
    }
    if (!found)
        m_why = QStringLiteral("menu item \"") + name + QStringLiteral("\" is not on the screen");
    return found;
}

// Each click opens the menu in which the next name is looked for. A failure part of the way leaves
// the menus opened so far as they are.
bool Journey::choose(const QStringList &path)
{
    for (const QString &item : path) {
        const std::optional<AccessibleNode> found = menuItem(item);
        if (!found)
            return false;
        const QRect box = found->extents();
        if (box.isEmpty()) {
            m_why = QStringLiteral("menu item \"") + item + QStringLiteral("\" has no place on the screen");
            return false;
        }
        m_input.click(box.center());
    }
    return true;
}

QJsonObject Journey::library() const
{
    // A saved change is in library.json or in the change journal beside it.
    try {
        // Reads the folder and encodes the result again, so callers see one JSON object wherever
        // the change was stored. If reading throws, the object is empty, and clips() and
        // collections() are then empty arrays.
        return QJsonDocument::fromJson(coding::encodeLibrary(changejournal::readFolder(folder()))).object();
    } catch (const std::exception &) {
        return {};
    }
}

QString Journey::clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data ? data->text() : QString();
}

// Joins the rectangles of the accessible windows with those of the popups, which are asked of the
// X desktop because they are not among the application's windows.
void Journey::shoot(const QString &name)
{
    QRect area;
    for (const AccessibleNode &window : windows())
        area |= window.extents();
    for (const QRect &popup : m_desktop.popupsOf(m_app.processId()))
        area |= popup;
    // Adds 32 pixels above and 8 on the other sides, then cuts the area to the screen. A window of
    // 800 by 600 at (100, 100) gives 816 by 640 at (92, 68).
    area = area.adjusted(-8, -32, 8, 8) & QGuiApplication::primaryScreen()->geometry();
    if (area.isEmpty())
        area = QGuiApplication::primaryScreen()->geometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(test::screenshotFolder() + QStringLiteral("/journey-") + name + u'-' + m_appearance.toLower() +
              QStringLiteral(".png"));
}

QColor Journey::pixel(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

void Journey::shootScreen(const QString &name)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    shot.save(test::screenshotFolder() + QStringLiteral("/journey-") + name + u'-' + m_appearance.toLower() +
              QStringLiteral(".png"));
}

const char *Journey::whyText() const
{
    // The bytes are kept in a member so that the returned pointer outlives the call. It stays
    // valid until the next whyText() or the end of this object.
    m_whyBytes = m_why.toUtf8();
    return m_whyBytes.constData();
}

} // namespace ondrel::journey
