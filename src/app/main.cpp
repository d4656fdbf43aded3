#include "Application.h"
#include "BuildInfo.h"
#include "SignalQuit.h"
#include "util/MemoryTuning.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ondrel::tuneAllocatorForLargeBuffers();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ondrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(ondrel::buildinfo::version));
    QApplication::setQuitOnLastWindowClosed(false);

    ondrel::SignalQuit signalQuit;
    QObject::connect(&signalQuit, &ondrel::SignalQuit::requested, &app, [] { QCoreApplication::quit(); });

    return app.exec();
}
