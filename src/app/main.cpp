#include "Application.h"
#include "BuildInfo.h"
#include "SignalQuit.h"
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

    ondrel::platform::LinuxPasteboard pasteboard;
    ondrel::platform::LinuxWorkspace workspace;
    workspace.setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
    ondrel::platform::LinuxSecureInput secureInput;
    ondrel::platform::DBusNotifications notifications;
    ondrel::platform::QtCaptureSound sound;

    // The library is read on a worker; capture starts once it is loaded, and stays off until
    // the user approves it.
    ondrel::AppRuntime runtime(ondrel::AppRuntime::Setup{
        ondrel::defaultLibraryFolder(),
        ondrel::ClipStore::Loading::inBackground,
        {&pasteboard, &workspace, &secureInput, &notifications, &sound},
        {},
        {}});
    ondrel::ClipStore &store = runtime.store();
    QObject::connect(&store, &ondrel::ClipStore::errorChanged, &app, [](const QString &error) {
        if (!error.isEmpty())
            std::fprintf(stderr, "ondrel: %s\n", qPrintable(error));
    });
    if (!store.error().isEmpty())
        std::fprintf(stderr, "ondrel: %s\n", qPrintable(store.error()));
    runtime.start();

    ondrel::SignalQuit signalQuit;
    QObject::connect(&signalQuit, &ondrel::SignalQuit::requested, &runtime, &ondrel::AppRuntime::quit);

    return app.exec();
}
