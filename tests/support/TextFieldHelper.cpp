// A second application with one text field that has the keyboard focus, for the paste tests.
// Prints "ready" once its window is active with the field focused, then "text\t<text>" after
// every change of the field. A line "clear" on standard input empties the field.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Paste target"));
    field.resize(320, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text\t%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();

    QTimer focused;
    QObject::connect(&focused, &QTimer::timeout, &field, [&field, &focused] {
        if (!field.isActiveWindow() || !field.hasFocus())
            return;
        focused.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    focused.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &field, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.left(end) == "clear")
                field.clear();
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
