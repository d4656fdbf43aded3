#include "Application.h"
#include "BuildInfo.h"
#include "SignalQuit.h"
#include "clipboard/ClipboardService.h"
#include "linux/DBusNotifications.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxSecureInput.h"
#include "linux/LinuxWorkspace.h"
#include "linux/QtCaptureSound.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ondrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(ondrel::buildinfo::version));
    QApplication::setDesktopFileName(QStringLiteral("local.ondrel.app"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The library is read on a worker; capture starts once it is loaded.
    ondrel::ClipStore store(ondrel::defaultLibraryFolder(), ondrel::ClipStore::Loading::inBackground);
    QObject::connect(&store, &ondrel::ClipStore::errorChanged, &app, [](const QString &error) {
        if (!error.isEmpty())
            std::fprintf(stderr, "ondrel: %s\n", qPrintable(error));
    });
    if (!store.error().isEmpty())
        std::fprintf(stderr, "ondrel: %s\n", qPrintable(store.error()));

    ondrel::platform::LinuxPasteboard pasteboard;
    ondrel::platform::LinuxWorkspace workspace;
    workspace.setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
    ondrel::platform::LinuxSecureInput secureInput;
    ondrel::platform::DBusNotifications notifications;
    ondrel::platform::QtCaptureSound sound;

    // Capture stays off until the user approves it in the library's settings.
    ondrel::ClipboardService clipboard(store, {&pasteboard, &workspace, &secureInput, &notifications, &sound});
    clipboard.start();
    // The runtime that the windows will receive (they hand it their drops).
    ondrel::AppRuntime runtime(store, clipboard);

    ondrel::SignalQuit signalQuit;
    QObject::connect(&signalQuit, &ondrel::SignalQuit::requested, &app, [&] {
        clipboard.stop();
        // Everything changed so far reaches the file before the process ends.
        store.flush();
        QCoreApplication::quit();
    });

    return app.exec();
}
