#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ondrel {

// What the user did with the interactive screen tool.
struct ScreenSelection {
    enum class Outcome {
        area,      // an area was selected: `image` holds its pixels
        cancelled, // the user gave up (Escape)
        failed,    // the tool could not run: `failure` says why
    };
    Outcome outcome = Outcome::cancelled;
    QImage image;
    QString failure;

    static ScreenSelection selected(QImage image) { return {Outcome::area, std::move(image), {}}; }
    static ScreenSelection cancelled() { return {Outcome::cancelled, {}, {}}; }
    static ScreenSelection failedWith(QString failure) { return {Outcome::failed, {}, std::move(failure)}; }
};

// The interactive part of the screen tools: lets the user select an area of the screen, or
// pick the colour of one pixel. The application shows its own full-screen overlay; tests
// answer directly.
class ScreenPicker {
public:
    virtual ~ScreenPicker() = default;
    // Resolves once the user has selected an area or cancelled.
    virtual QCoro::Task<ScreenSelection> selectArea() = 0;
    // The colour of the picked pixel; none when the user cancelled or the screen can't be read.
    virtual QCoro::Task<std::optional<QColor>> pickColor() = 0;
};

// The real tool: a frameless window over the whole screen under the pointer, showing a grab
// of that screen taken just before it opens (ScreenCaptureOverlay).
// One overlay at a time: a request made while one shows fails (area) or gives no colour.
class OverlayScreenPicker final : public ScreenPicker {
public:
    QCoro::Task<ScreenSelection> selectArea() override;
    QCoro::Task<std::optional<QColor>> pickColor() override;

private:
    bool m_showing = false;
};

} // namespace ondrel
