// A second application with one text field that has the keyboard focus, for the paste tests.
// Prints "ready" once its window is active with the field focused, then "text\t<text>" after
// every change of the field. A line "clear" on standard input empties the field.
//
// With the argument "two" it has a second window with a field of its own, shown without taking
// the focus: its changes are printed as "second\t<text>", "clear" empties both, "windows" prints
// "windows\t<first window id>\t<second window id>", and "close second" closes the second
// window and prints "closed".
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const char *what, const QString &text)
{
    std::printf("%s\t%s\n", what, text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool two = app.arguments().contains(QStringLiteral("two"));
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Paste target"));
    field.resize(320, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) { report("text", text); });
    QLineEdit second;
    if (two) {
        second.setWindowTitle(QStringLiteral("Paste target, second window"));
        second.resize(320, 40);
        second.move(0, 200);
        // The first window takes the focus.
        second.setAttribute(Qt::WA_ShowWithoutActivating);
        QObject::connect(&second, &QLineEdit::textChanged, [](const QString &text) { report("second", text); });
        second.show();
    }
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
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            if (command == "clear") {
                field.clear();
                second.clear();
            } else if (command == "windows" && two) {
                std::printf("windows\t%llu\t%llu\n", (unsigned long long)field.winId(), (unsigned long long)second.winId());
                std::fflush(stdout);
            } else if (command == "close second" && two) {
                second.close();
                std::printf("closed\n");
                std::fflush(stdout);
            }
        }
    });
    return app.exec();
}
