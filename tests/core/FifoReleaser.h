#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace ondrel::test {

// While it lives, opens the FIFO for writing whenever a reader holds it open, and closes it at
// once. A read that blocks in open() on the FIFO is released that way and ends with no bytes,
// so code that waits on a FIFO fails its test instead of hanging it. opened() counts the readers
// released, so a test can also prove that nothing opened the FIFO at all.
class FifoReleaser {
public:
    explicit FifoReleaser(const QString &fifo) : m_path(QFile::encodeName(fifo))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Succeeds only while some reader has the FIFO open.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    ++m_opened;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoReleaser()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }
    FifoReleaser(const FifoReleaser &) = delete;
    FifoReleaser &operator=(const FifoReleaser &) = delete;

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

} // namespace ondrel::test
