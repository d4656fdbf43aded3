#pragma once

#include "Pasteboard.h"

class QClipboard;

namespace ondrel::platform {

// The X11 CLIPBOARD selection through QClipboard. PRIMARY (the mouse selection) is not watched.
//
// Qt announces every owner change of the selection (XFixes selection events) through
// QClipboard::changed; each moves the count by one. Our own writes move it exactly once, at
// once, and the change signal Qt emits for them is not counted again.
//
// Reads go to the owning application and wait for its answer (Qt waits up to a few seconds),
// so the type list is read once per change and data only when asked for.
class LinuxPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit LinuxPasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    bool write(const QList<Representation> &representations) override;

private:
    void ownerChanged();

    QClipboard *m_clipboard;
    qint64 m_count = 0;
    bool m_writing = false;
    mutable std::optional<QStringList> m_types; // for m_count
};

} // namespace ondrel::platform
