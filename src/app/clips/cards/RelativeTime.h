#pragma once

#include "util/Date.h"

#include <QObject>
#include <QString>

class QTimer;

namespace ondrel {

// How long ago `created` was, seen at `now`, in short English: "now" (under a minute, and for
// times ahead of `now`), "1 min ago" ... "59 min ago", "1 hr ago" ... "23 hr ago", "yesterday"
// (24 to 48 hours), "2 days ago" ... "6 days ago", "1 wk ago" ... "4 wk ago" (up to 30 days),
// "1 mo ago" ... "12 mo ago" (30-day months, up to 365 days), then "1 yr ago", "2 yr ago", ...
// Each unit counts whole elapsed units (59 seconds is still "now").
QString relativeTime(Date created, Date now);

// The one clock tick of the relative times on screen: every visible card listens to it rather
// than running its own timer. It fires once a minute for the whole run.
class RelativeTimeTicker : public QObject {
    Q_OBJECT
public:
    static RelativeTimeTicker &shared();
    static constexpr int kIntervalMs = 60'000;

    // Fires ticked() now, as the timer would (tests, and a wake from sleep).
    void tickNow() { emit ticked(); }

signals:
    void ticked();

private:
    RelativeTimeTicker();
    QTimer *m_timer;
};

} // namespace ondrel
