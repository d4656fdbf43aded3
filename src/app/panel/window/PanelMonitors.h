#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

namespace ondrel {

namespace platform {
class PointerMonitor;
}

// The pointer watches behind the shelf's hover opening and the panel's outside-click rule.
namespace PanelMonitors {

// Every pointer move on the desktop goes to `moved`.
void connectHover(platform::PointerMonitor &monitor, QObject *context, std::function<void(QPoint)> moved);
// Left and right presses in other applications' windows go to `clicked`.
void connectOutsideClicks(platform::PointerMonitor &monitor, QObject *context, std::function<void(QPoint)> clicked);

} // namespace PanelMonitors

// Left and right presses in this application's own windows other than the panel and the
// windows it owns (its sheets and menus), while `active` says so. Installed as an event filter
// on the application; the presses themselves go on unchanged.
class LocalClickMonitor : public QObject {
    Q_OBJECT
public:
    LocalClickMonitor(std::function<bool()> active, std::function<void(QPoint)> clicked, QObject *parent = nullptr);
    ~LocalClickMonitor() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool()> m_active;
    std::function<void(QPoint)> m_clicked;
};

} // namespace ondrel
