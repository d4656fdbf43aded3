#pragma once

#include <QObject>

class QSocketNotifier;

namespace ondrel {

// Turns SIGINT and SIGTERM into a call on the main thread (self-pipe), so the library is
// saved and the application exits cleanly.
class SignalQuit : public QObject {
    Q_OBJECT
public:
    explicit SignalQuit(QObject *parent = nullptr);
    ~SignalQuit() override;

signals:
    void requested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ondrel
