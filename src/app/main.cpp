#include "Application.h"
#include "BuildInfo.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ondrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(ondrel::buildinfo::version));
    QApplication::setDesktopFileName(ondrel::Application::kIdentifier);
    // The application lives on in the tray, with its hot keys and capture, after the window
    // closes.
    QApplication::setQuitOnLastWindowClosed(false);

    ondrel::Application application;
    return app.exec();
}
