// Another application with a text field, for the desktop tests that type into it: a window with
// one focused line edit. Prints "ready" once the window has the keyboard focus, then
// "text <text>" after every change of the text. A line "clear" on standard input empties it.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Line edit"));
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    edit.setFocus();

    QTimer focus;
    focus.setInterval(20);
    QObject::connect(&focus, &QTimer::timeout, [&] {
        if (!edit.isActiveWindow()) {
            edit.activateWindow();
            return;
        }
        focus.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    focus.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.left(end) == "clear") {
                edit.clear();
                std::printf("text \n");
                std::fflush(stdout);
            }
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
