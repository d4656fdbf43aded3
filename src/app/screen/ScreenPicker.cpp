#include "ScreenPicker.h"

#include "ScreenCaptureOverlay.h"

#include <QCoro/QCoroFuture>

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

namespace ondrel {

namespace {

// The screen under the pointer (else the primary one) and a grab of it, or why there is none.
struct ScreenGrab {
    QScreen *screen = nullptr;
    QPixmap picture;
    QString failure;
};

// The tools are usually started from a menu: the screen is read once the menu has had time to
// leave it.
constexpr int kSettleMs = 150;

QFuture<void> settled()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QTimer::singleShot(kSettleMs, [promise] { promise->finish(); });
    return future;
}

ScreenGrab grabScreen()
{
    ScreenGrab grab;
    grab.screen = QGuiApplication::screenAt(QCursor::pos());
    if (!grab.screen)
        grab.screen = QGuiApplication::primaryScreen();
    if (!grab.screen) {
        grab.failure = QStringLiteral("No screen is available.");
        return grab;
    }
    grab.picture = grab.screen->grabWindow(0);
    if (grab.picture.isNull())
        grab.failure = QStringLiteral("The screen couldn’t be read.");
    return grab;
}

} // namespace

QCoro::Task<ScreenSelection> OverlayScreenPicker::selectArea()
{
    if (m_showing)
        co_return ScreenSelection::failedWith(QStringLiteral("Another screen capture is in progress."));
    m_showing = true;
    const auto done = qScopeGuard([this] { m_showing = false; });
    QFuture<void> settling = settled();
    co_await settling;
    ScreenGrab grab = grabScreen();
    if (!grab.failure.isEmpty())
        co_return ScreenSelection::failedWith(grab.failure);
    auto *overlay = new ScreenCaptureOverlay(ScreenCaptureOverlay::Mode::area, grab.picture, grab.screen->geometry());
    // The overlay deletes itself when it closes; its picture is copied out before that.
    const QImage image = overlay->grabImage();
    QFuture<ScreenCaptureOverlay::Answer> answering = overlay->answer();
    overlay->present();
    const ScreenCaptureOverlay::Answer answer = co_await answering;
    if (!answer.area || answer.area->isEmpty())
        co_return ScreenSelection::cancelled();
    co_return ScreenSelection::selected(image.copy(*answer.area));
}

QCoro::Task<std::optional<QColor>> OverlayScreenPicker::pickColor()
{
    if (m_showing)
        co_return std::nullopt;
    m_showing = true;
    const auto done = qScopeGuard([this] { m_showing = false; });
    QFuture<void> settling = settled();
    co_await settling;
    ScreenGrab grab = grabScreen();
    if (!grab.failure.isEmpty())
        co_return std::nullopt;
    auto *overlay = new ScreenCaptureOverlay(ScreenCaptureOverlay::Mode::color, grab.picture, grab.screen->geometry());
    QFuture<ScreenCaptureOverlay::Answer> answering = overlay->answer();
    overlay->present();
    const ScreenCaptureOverlay::Answer answer = co_await answering;
    co_return answer.color;
}

} // namespace ondrel
