#pragma once

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>

template <typename T>
class QPromise;

namespace ondrel {

// A frameless window that covers one screen and shows a still grab of it. In area mode the
// user drags a rectangle (the rest of the screen is dimmed); in colour mode a click picks the
// pixel under the pointer, with a magnified view and its "#RRGGBB" beside the pointer. Escape
// or the right button cancels. The window grabs the keyboard and the pointer while it shows,
// and closes itself once it has an answer.
class ScreenCaptureOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Mode { area, color };

    // The answer: the selected rectangle in the grab's pixels (area), the picked colour
    // (colour), or neither when cancelled.
    struct Answer {
        std::optional<QRect> area;
        std::optional<QColor> color;
    };

    // `grab` is the screen's picture (its device pixel ratio maps it onto `geometry`).
    ScreenCaptureOverlay(Mode mode, QPixmap grab, QRect geometry);
    ~ScreenCaptureOverlay() override;

    Mode mode() const { return m_mode; }
    const QImage &grabImage() const { return m_image; }
    // Resolves once when the overlay has its answer, or with none when it goes away first.
    QFuture<Answer> answer() const { return m_future; }

    // Shows the overlay over its screen and takes the keyboard and pointer.
    void present();
    // Whether the keyboard is ours now (Escape reaches the overlay).
    bool hasKeyboard() const { return m_keyboard; }
    // Where the pointer was last seen over the overlay, and whether an area is being dragged.
    std::optional<QPoint> pointer() const { return m_hasPointer ? std::optional<QPoint>(m_pointer) : std::nullopt; }
    bool selecting() const { return m_anchor.has_value(); }

    // A selection smaller than this (in screen points) on either side counts as a click, not
    // an area, and is ignored.
    static constexpr int kMinimumSide = 3;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void finish(Answer answer);
    void takeInput();
    // The grab's pixel under a point of this widget.
    QPoint pixelAt(QPoint point) const;
    QRect selection() const;
    void paintHint(class QPainter &p, const QString &text);
    void paintLoupe(class QPainter &p);

    Mode m_mode;
    QPixmap m_grab;
    QImage m_image;
    qreal m_ratio = 1;
    std::optional<QPoint> m_anchor;
    QPoint m_pointer;
    bool m_hasPointer = false;
    bool m_finished = false;
    int m_grabAttempts = 0;
    bool m_keyboard = false;
    std::shared_ptr<QPromise<Answer>> m_promise;
    QFuture<Answer> m_future;
};

} // namespace ondrel
