// A second X11 client for the desktop tests.
//   window <instance> <class> <title>   shows a window with this WM_CLASS; each line
//       "copy\t<type>\t<text>[\t<type>\t<text>...]" on standard input then takes the CLIPBOARD
//       with these representations and prints "copied"; a text "@<path>" stands for the bytes of
//       that file (an image, say); a line "repeat\t<ms>\t<type>\t<prefix>" makes it copy
//       "<prefix> <n>" (n = 1, 2, ...) as <type> every <ms> milliseconds from then on, asking for
//       its window to be in front before each copy, and print "copied <n> <ms since the line>"
//   copy <type> <text> [<type> <text> ...]              takes the CLIPBOARD with these representations
// Prints "ready" once done and then serves until it is killed.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    auto ready = [] {
        std::printf("ready\n");
        std::fflush(stdout);
    };

    if (args[0] == QLatin1String("window") && args.size() == 4) {
        auto *window = new QRasterWindow;
        window->resize(200, 120);
        window->setTitle(args[3]);
        window->create();
        auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return 3;
        QByteArray wmClass = args[1].toUtf8() + '\0' + args[2].toUtf8() + '\0';
        xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                            XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
        xcb_flush(x11->connection());
        window->show();
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        auto *pending = new QByteArray;
        QObject::connect(input, &QSocketNotifier::activated, &app, [&app, window, input, pending] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            pending->append(buffer, n);
            qsizetype end;
            while ((end = pending->indexOf('\n')) >= 0) {
                const QList<QByteArray> fields = pending->left(end).split('\t');
                pending->remove(0, end + 1);
                if (fields.size() == 4 && fields[0] == "repeat") {
                    // Copies at a steady pace from inside this process: no program is started
                    // per copy, so a loaded machine delays them by no more than a timer.
                    auto *timer = new QTimer(&app);
                    auto *since = new QElapsedTimer;
                    since->start();
                    timer->setInterval(std::max(1, fields[1].toInt()));
                    timer->setTimerType(Qt::PreciseTimer);
                    const QString type = QString::fromUtf8(fields[2]);
                    const QByteArray prefix = fields[3];
                    QObject::connect(timer, &QTimer::timeout, &app, [&app, window, since, type, prefix] {
                        static int n = 0;
                        ++n;
                        window->requestActivate();
                        auto *mime = new QMimeData;
                        mime->setData(type, prefix + ' ' + QByteArray::number(n));
                        app.clipboard()->setMimeData(mime, QClipboard::Clipboard);
                        std::printf("copied %d %lld\n", n, since->elapsed());
                        std::fflush(stdout);
                    });
                    timer->start();
                    continue;
                }
                if (fields.size() < 3 || fields.size() % 2 == 0 || fields[0] != "copy")
                    continue;
                auto *mime = new QMimeData;
                for (qsizetype i = 1; i + 1 < fields.size(); i += 2) {
                    QByteArray bytes = fields[i + 1];
                    if (bytes.startsWith('@')) {
                        QFile file(QString::fromUtf8(bytes.mid(1)));
                        bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    }
                    mime->setData(QString::fromUtf8(fields[i]), bytes);
                }
                app.clipboard()->setMimeData(mime, QClipboard::Clipboard);
                std::printf("copied\n");
                std::fflush(stdout);
            }
        });
        QTimer::singleShot(0, ready);
        return app.exec();
    }
    if (args[0] == QLatin1String("copy")) {
        auto *mime = new QMimeData;
        if (args.size() % 2 == 0)
            return 2;
        for (qsizetype i = 1; i + 1 < args.size(); i += 2)
            mime->setData(args[i], args[i + 1].toUtf8());
        app.clipboard()->setMimeData(mime, QClipboard::Clipboard);
        if (!app.clipboard()->ownsClipboard())
            return 4;
        ready();
        return app.exec();
    }
    return 2;
}
