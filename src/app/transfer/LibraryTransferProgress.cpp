/*
 * Runs a long operation as a coroutine and shows a small panel for as long as it lasts. start()
 * creates the panel and launches run(), which awaits the operation, routes its outcome to a
 * callback and then disposes of the panel. Cancel, Escape and closing the window all lead to
 * stop(), which only cancels the token; the operation has to notice that and end by itself. Until
 * run() sets m_ended, attempts to close the panel are turned into such requests.
 */
#include "LibraryTransferProgress.h"

#include "util/Errors.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace ondrel {

namespace {

// A small turning ring of dots.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(90);
        connect(timer, &QTimer::timeout, this, [this] {
            // Eight steps of 90 ms make one turn in 720 ms.
            m_step = (m_step + 1) % kDots;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const double radius = std::min(width(), height()) / 2.0 - 2.0;
        QColor color = palette().color(QPalette::WindowText);
        for (int i = 0; i < kDots; ++i) {
            // The brightest dot is the one just behind m_step: at step 0, dot 7 gets 0.15 + 0.85 *
            // 7/7 = 1.0 and dot 0 gets 0.15; at step 1, dot 0 is the opaque one. Adding kDots
            // keeps the left side of the modulo from going negative.
            color.setAlphaF(0.15 + 0.85 * double((i - m_step + kDots) % kDots) / double(kDots - 1));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.save();
            p.rotate(360.0 * i / kDots);
            p.drawEllipse(QPointF(0, -radius), 1.6, 1.6);
            p.restore();
        }
    }

private:
    static constexpr int kDots = 8;
    int m_step = 0;
};

} // namespace

LibraryTransferProgress::LibraryTransferProgress(const QString &title, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("libraryTransferProgress"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(340, 110);

    m_label = new QLabel(QStringLiteral("Preparing…"), this);
    m_label->setObjectName(QStringLiteral("transferStatus"));
    m_label->setAccessibleName(QStringLiteral("Transfer status"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setGeometry(54, 25, 260, 20);

    auto *spinner = new Spinner(this);
    spinner->setGeometry(22, 27, 20, 20);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("libraryTransferCancel"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Without this, Enter could press Cancel, since push buttons in a dialog are auto-default.
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(235, 60, 85, 30);
    connect(m_cancel, &QPushButton::clicked, this, &LibraryTransferProgress::stop);
}

QPointer<LibraryTransferProgress> LibraryTransferProgress::start(const QString &title, std::function<void()> onCancel,
                                                                 std::function<void(const QString &)> onError,
                                                                 Operation operation, QWidget *owner)
{
    auto *progress = new LibraryTransferProgress(title, owner ? owner->window() : nullptr);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The size is fixed at 340 by 110, so the offset is (170, 55). On an available area of
        // 1920 by 1040 at the origin, the centre (959, 519) puts the corner at (789, 464).
        progress->move(area.center() - QPoint(progress->width() / 2, progress->height() / 2));
    }
    progress->show();
    progress->raise();
    QPointer<LibraryTransferProgress> guard(progress);
    // The operation starts inside this call. If it finishes without suspending, the callbacks have
    // already run and the panel is hidden and due for deletion when start() returns.
    run(guard, std::move(operation), std::move(onCancel), std::move(onError));
    return guard;
}

// The parameters are taken by value so that they live in the coroutine frame. The operation in
// particular must outlast its own task, because a lambda coroutine reads its captures from the
// function object.
QCoro::Task<void> LibraryTransferProgress::run(QPointer<LibraryTransferProgress> progress, Operation operation,
                                               std::function<void()> onCancel,
                                               std::function<void(const QString &)> onError)
{
    try {
        QCoro::Task<void> running = operation(*progress);
        co_await running;
    } catch (const Cancelled &) {
        if (onCancel)
            onCancel();
    } catch (const Error &error) {
        if (onError)
            onError(error.description());
    } catch (const std::exception &error) {
        if (onError)
            onError(QString::fromLocal8Bit(error.what()));
    }
    // The panel can disappear during the wait, for instance together with its owner window.
    // m_ended is set first so that a close event arriving before the deferred deletion is accepted
    // rather than treated as another stop.
    if (progress) {
        progress->m_ended = true;
        progress->hide();
        progress->deleteLater();
    }
}

void LibraryTransferProgress::setStatus(const QString &text)
{
    // Repeating the same text emits nothing, so listeners hear of real changes only, and a second
    // stop() stays silent while the stopping text is shown.
    if (m_label->text() == text)
        return;
    m_label->setText(text);
    emit statusChanged(text);
}

QString LibraryTransferProgress::status() const
{
    return m_label->text();
}

void LibraryTransferProgress::stop()
{
    m_token.cancel();
    m_cancel->setEnabled(false);
    setStatus(kStoppingText);
}

void LibraryTransferProgress::closeEvent(QCloseEvent *event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    // The panel closes itself once the operation has ended.
    event->ignore();
    stop();
}

// QDialog calls this for Escape. The base version is deliberately not called, as it would hide the
// panel while the operation is still running.
void LibraryTransferProgress::reject()
{
    if (!m_ended)
        stop();
}

} // namespace ondrel
