/*
 * Covers a screen with a still picture of it and lets the user drag out an area or click a color.
 * Input handlers update the pointer and the anchor, painting reads them back, and finish delivers
 * one answer through a promise, then closes the window. An empty answer means cancelled, and
 * destroying the window early gives the same. Pointer positions are in widget points, while
 * answers are in the grab's pixels; m_ratio converts between them.
 */
#include "ScreenCaptureOverlay.h"

#include "ui/Theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace ondrel {

namespace {

constexpr int kLoupeCells = 11;    // pixels shown across the magnified view
constexpr int kLoupeCellSize = 9;  // points per magnified pixel
// Together about one second of trying.
constexpr int kGrabRetries = 50;   // attempts to take the keyboard, 20 ms apart

// Two digits for each channel, padded with zero: red 5, green 171, blue 255 gives "#05ABFF".
QString hexText(const QColor &color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// The window bypasses the X11 window manager, which then won't give it the keyboard focus;
// takeInput has to fetch that itself. The future is taken and the promise started here, so an
// answer can be delivered even if the window is never shown.
ScreenCaptureOverlay::ScreenCaptureOverlay(Mode mode, QPixmap grab, QRect geometry)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      m_mode(mode), m_grab(std::move(grab)), m_promise(std::make_shared<QPromise<Answer>>())
{
    setObjectName(QStringLiteral("screen-capture-overlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Holds because paintEvent draws the grab over the whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the loupe could not follow
    // the pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(geometry);
    m_image = m_grab.toImage().convertToFormat(QImage::Format_RGB32);
    // Points are multiplied by this ratio, so zero would send every position to the first pixel.
    m_ratio = m_grab.devicePixelRatio() > 0 ? m_grab.devicePixelRatio() : 1.0;
    m_future = m_promise->future();
    m_promise->start();
}

ScreenCaptureOverlay::~ScreenCaptureOverlay()
{
    // Gone before an answer: that is a cancellation.
    if (!m_finished) {
        // After finish the result is already there, and the flag keeps a second one from being
        // added; otherwise whoever waits on the future would never get an answer.
        m_finished = true;
        m_promise->addResult(Answer{});
        m_promise->finish();
    }
    releaseKeyboard();
    releaseMouse();
}

void ScreenCaptureOverlay::present()
{
    show();
    raise();
    activateWindow();
}

void ScreenCaptureOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Put off to the next turn of the event loop, to let the showing complete before the grab is
    // tried.
    QTimer::singleShot(0, this, &ScreenCaptureOverlay::takeInput);
}

void ScreenCaptureOverlay::takeInput()
{
    // A retry may still be pending when the answer comes; without this check it would grab the
    // input again after finish had let it go.
    if (m_finished)
        return;
    // The keyboard can be taken only once the window is mapped; until then, try again shortly.
    QWindow *window = windowHandle();
    const bool keyboard = window && window->setKeyboardGrabEnabled(true);
    m_keyboard = keyboard;
    if (window)
        window->setMouseGrabEnabled(true);
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // Only the keyboard decides on another try. The attempts are bounded, so after the last
    // failure the overlay stays up and can still be used with the mouse.
    if (!keyboard && ++m_grabAttempts < kGrabRetries)
        QTimer::singleShot(20, this, &ScreenCaptureOverlay::takeInput);
}

// Delivers the answer once; later calls do nothing. The flag is set before the promise finishes,
// since code waiting on it may run at once and come back here. The grabs are released before that
// too, so that code finds keyboard and mouse free. Closing comes last because it also deletes the
// widget.
void ScreenCaptureOverlay::finish(Answer answer)
{
    if (m_finished)
        return;
    m_finished = true;
    m_keyboard = false;
    if (QWindow *window = windowHandle()) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
    }
    m_promise->addResult(std::move(answer));
    m_promise->finish();
    close();
}

QPoint ScreenCaptureOverlay::pixelAt(QPoint point) const
{
    // At a ratio of 1.5, point 101 falls at 151.5 and gives pixel 151. The clamp keeps positions
    // outside the window on the nearest edge pixel; a null image gives (0, 0), so callers check
    // for that before reading a color.
    const QPoint pixel(int(std::floor(point.x() * m_ratio)), int(std::floor(point.y() * m_ratio)));
    return QPoint(std::clamp(pixel.x(), 0, std::max(0, m_image.width() - 1)),
                  std::clamp(pixel.y(), 0, std::max(0, m_image.height() - 1)));
}

QRect ScreenCaptureOverlay::selection() const
{
    if (!m_anchor)
        return {};
    // Normalizing allows a drag in any direction, and the intersection cuts off a drag that leaves
    // the window. With no anchor the result is empty.
    return QRect(*m_anchor, m_pointer).normalized().intersected(rect());
}

void ScreenCaptureOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        finish({});
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pointer = event->position().toPoint();
    m_hasPointer = true;
    // Only area mode sets an anchor; in color mode the press just moves the loupe, and the color
    // is taken on release.
    if (m_mode == Mode::area)
        m_anchor = m_pointer;
    update();
}

void ScreenCaptureOverlay::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position().toPoint();
    m_hasPointer = true;
    update();
}

void ScreenCaptureOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pointer = event->position().toPoint();
    if (m_mode == Mode::color) {
        if (m_image.isNull())
            return;
        finish({std::nullopt, m_image.pixelColor(pixelAt(m_pointer))});
        return;
    }
    // Must be read before the anchor is reset, as selection is empty without one.
    const QRect chosen = selection();
    m_anchor.reset();
    if (chosen.width() < kMinimumSide || chosen.height() < kMinimumSide) {
        update(); // a click: keep waiting for a drag
        return;
    }
    // The grab's pixels from the top-left corner's pixel up to (not including) the pixel of
    // the far corner.
    const QPoint topLeft = pixelAt(chosen.topLeft());
    // The far edge is rounded, not floored. At a ratio of 1.5, a selection from x 11 with width 10
    // starts at pixel 16 (16.5 floored) and ends before 32 (31.5 rounded), so 16 pixels wide.
    const QPoint end(int(std::lround((chosen.x() + chosen.width()) * m_ratio)),
                     int(std::lround((chosen.y() + chosen.height()) * m_ratio)));
    const QRect pixels = QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())).intersected(m_image.rect());
    finish({pixels, std::nullopt});
}

void ScreenCaptureOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish({});
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScreenCaptureOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(rect(), m_grab);
    const QColor accent = ui::Theme::accent();
    if (m_mode == Mode::area) {
        const QRect chosen = selection();
        // Everything but the selection is dimmed.
        QRegion dim(rect());
        if (!chosen.isEmpty())
            dim -= QRegion(chosen);
        p.save();
        p.setClipRegion(dim);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        p.restore();
        if (!chosen.isEmpty()) {
            p.setPen(QPen(accent, 1));
            p.setBrush(Qt::NoBrush);
            // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
            // it is shrunk to stay on the selection.
            p.drawRect(chosen.adjusted(0, 0, -1, -1));
            // Shown in pixels of the grab, not points: 100 points at a ratio of 2 read as 200.
            const QString size = QStringLiteral("%1 × %2")
                                     .arg(int(std::lround(chosen.width() * m_ratio)))
                                     .arg(int(std::lround(chosen.height() * m_ratio)));
            QFont font = p.font();
            font.setPixelSize(12);
            p.setFont(font);
            const QRect text = p.fontMetrics().boundingRect(size).adjusted(-6, -3, 6, 3);
            QRect label(chosen.left(), chosen.bottom() + 6, text.width(), text.height());
            // No room below the selection, so the label moves above it.
            if (label.bottom() > height())
                label.moveBottom(chosen.top() - 6);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 180));
            p.drawRoundedRect(label, 4, 4);
            p.setPen(Qt::white);
            p.drawText(label, Qt::AlignCenter, size);
        } else {
            paintHint(p, QStringLiteral("Drag to capture an area · Esc to cancel"));
        }
    } else {
        p.fillRect(rect(), QColor(0, 0, 0, 40));
        paintHint(p, QStringLiteral("Click to pick a color · Esc to cancel"));
        if (m_hasPointer)
            paintLoupe(p);
    }
}

void ScreenCaptureOverlay::paintHint(QPainter &p, const QString &text)
{
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    const QRect bounds = p.fontMetrics().boundingRect(text).adjusted(-14, -8, 14, 8);
    QRect box(0, 0, bounds.width(), bounds.height());
    // Centred across the window, with the top edge of the box 40 points down.
    box.moveCenter(QPoint(width() / 2, 40 + box.height() / 2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRoundedRect(box, 8, 8);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

void ScreenCaptureOverlay::paintLoupe(QPainter &p)
{
    if (m_image.isNull())
        return;
    const QPoint centre = pixelAt(m_pointer);
    const int side = kLoupeCells * kLoupeCellSize;
    // 99 points a side, set off from the pointer so that it doesn't cover the spot being picked.
    QRect loupe(m_pointer + QPoint(18, 18), QSize(side, side));
    if (loupe.right() > width())
        loupe.moveRight(m_pointer.x() - 18);
    // The 26 points are the color label below the loupe: a gap of 4 and a height of 22. When
    // flipped up, 44 is that 26 plus the usual distance of 18, so the label clears the pointer
    // too.
    if (loupe.bottom() + 26 > height())
        loupe.moveBottom(m_pointer.y() - 44);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect source(centre - QPoint(kLoupeCells / 2, kLoupeCells / 2), QSize(kLoupeCells, kLoupeCells));
    QImage cells(kLoupeCells, kLoupeCells, QImage::Format_RGB32);
    // Near an edge the source reaches outside the image; the cells it can't fill stay black.
    cells.fill(Qt::black);
    {
        QPainter c(&cells);
        c.drawImage(QPoint(0, 0), m_image, source);
    }
    p.drawImage(loupe, cells);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(loupe.adjusted(0, 0, -1, -1));
    // Five cells in from the left and the top, 45 points, which is the middle of eleven.
    const QRect middle(loupe.topLeft() + QPoint(kLoupeCells / 2 * kLoupeCellSize, kLoupeCells / 2 * kLoupeCellSize),
                       QSize(kLoupeCellSize, kLoupeCellSize));
    p.setPen(QPen(ui::Theme::accent(), 1));
    p.drawRect(middle.adjusted(0, 0, -1, -1));
    // Read with the same pixelAt as the release handler, so the value shown is the one a click
    // there returns.
    const QColor color = m_image.pixelColor(centre);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QRect label(loupe.left(), loupe.bottom() + 4, side, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRect(label);
    p.fillRect(QRect(label.left() + 5, label.top() + 5, 12, 12), color);
    p.setPen(Qt::white);
    p.drawText(label.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, hexText(color));
    p.restore();
}

} // namespace ondrel
