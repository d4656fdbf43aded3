// A second application for the drag tests: one window with a text field that takes drops.
//   ondrel_drop_target <x> <y>
// Puts its window at (x, y) and prints, one line each:
//   "ready <x> <y> <width> <height>"  the field's place on the screen, once the window shows
//   "over"                            a drag over the field that it would take
//   "drop <formats>"                  a drop on the field, with the formats it offers
//   "text <text>"                     the field's new text after every change (newlines as \n)
// and runs until it is killed.
#include <QApplication>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reports drags the field takes; leaves the taking to the field.
class DragWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DragMove || event->type() == QEvent::DragEnter) {
            watched->event(event);
            if (event->isAccepted())
                say("over");
            return true;
        }
        if (event->type() == QEvent::Drop) {
            const auto *drop = static_cast<QDropEvent *>(event);
            say("drop " + drop->mimeData()->formats().join(u' ').toUtf8());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return 2;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Drop target"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("field"));
    field->setMinimumWidth(320);
    field->setMinimumHeight(60);
    layout->addWidget(field);
    field->installEventFilter(new DragWatch(&app));
    QObject::connect(field, &QLineEdit::textChanged, [](const QString &text) {
        QString escaped = text;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
        say("text " + escaped.toUtf8());
    });
    window.move(args[0].toInt(), args[1].toInt());
    window.show();
    // Ready once the window is on the screen where the window manager put it.
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        const QRect r(field->mapToGlobal(QPoint(0, 0)), field->size());
        say(QStringLiteral("ready %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
    });
    poll->start(50);
    return app.exec();
}
