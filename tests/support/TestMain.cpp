/*
 * Creates the QApplication that widgets need before any test object exists.
 */
#include "TestRegistry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    return ondrel::test::runRegisteredTests(argc, argv);
}
