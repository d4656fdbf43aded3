#include "AppIdentity.h"
#include "Application.h"
#include "SingleInstance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ondrel::identity::apply();
    // Settings written before the application named its organization move to their place.
    ondrel::identity::moveEarlierSettings();
    // The application lives on in the tray, with its hot keys and capture, after the window
    // closes.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Ondrel per user: a second start brings up the running one's window and ends.
    ondrel::SingleInstance instance;
    switch (instance.claim()) {
    case ondrel::SingleInstance::Claim::first:
        if (!instance.why().isEmpty())
            qWarning("ondrel: %s", qPrintable(instance.why()));
        break;
    case ondrel::SingleInstance::Claim::running:
        if (instance.askToShow())
            return 0;
        qWarning("ondrel: %s", qPrintable(instance.why()));
        return 1;
    case ondrel::SingleInstance::Claim::failed:
        // The library's own lock still keeps a second copy away from it.
        qWarning("ondrel: %s", qPrintable(instance.why()));
        break;
    }

    ondrel::Application application;
    QObject::connect(&instance, &ondrel::SingleInstance::showRequested, &application,
                     &ondrel::Application::showRequested);
    return app.exec();
}
