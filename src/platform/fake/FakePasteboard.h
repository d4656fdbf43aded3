#pragma once

#include "Pasteboard.h"

#include <chrono>
#include <optional>

namespace ondrel::platform {

// An in-memory clipboard for tests. copyFromOtherApplication() plays another application taking
// the clipboard; reads are counted so tests can check that only the asked-for data was read.
//
// Reads answer at once by default, within the caller's turn. answerAfter() makes the owner
// slow: reads are answered from the event loop after a delay. neverAnswer() makes it silent:
// reads give up with timedOut after the fake's deadline, as the desktop's reads do.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    using Pasteboard::Pasteboard;

    qint64 changeCount() const override { return m_count; }
    QCoro::Task<QStringList> types() override;
    QCoro::Task<PasteboardRead> data(QString type, qsizetype maxBytes) override;
    bool write(const QList<Representation> &representations) override;

    // Another application copies these representations.
    void copyFromOtherApplication(const QList<Representation> &representations);
    // The next write is refused (the clipboard is left empty, as a failed X11 write leaves it).
    void refuseNextWrite() { m_refuseNext = true; }
    // Reads are answered after this delay (none: at once).
    void answerAfter(std::optional<std::chrono::milliseconds> delay) { m_delay = delay; }
    // Reads are never answered: each gives up with timedOut after `deadline`.
    void neverAnswer(std::chrono::milliseconds deadline = std::chrono::milliseconds(200))
    {
        m_silent = true;
        m_delay = deadline;
    }

    QList<Representation> contents() const { return m_items; }
    // The offered types, without counting a read.
    QStringList offeredTypes() const;
    int typeReads() const { return m_typeReads; }
    QStringList dataReads() const { return m_dataReads; }
    // The bytes all reads have handed out so far (refused data is not handed out).
    qint64 bytesRead() const { return m_bytesRead; }
    int writes() const { return m_writes; }

private:
    void replace(const QList<Representation> &representations);
    QCoro::Task<bool> answerLater();

    QList<Representation> m_items;
    qint64 m_count = 0;
    bool m_refuseNext = false;
    bool m_silent = false;
    std::optional<std::chrono::milliseconds> m_delay;
    int m_writes = 0;
    int m_typeReads = 0;
    QStringList m_dataReads;
    qint64 m_bytesRead = 0;
};

} // namespace ondrel::platform
