#pragma once

#include "Pasteboard.h"
#include "linux/SelectionReader.h"

#include <QFuture>

class QClipboard;

namespace ondrel::platform {

// The X11 CLIPBOARD selection. PRIMARY (the mouse selection) is not watched.
//
// Qt announces every owner change of the selection (XFixes selection events) through
// QClipboard::changed; each moves the count by one, in a later turn of the event loop: the
// workspace hears of an application switch in a later turn as well, and which application a
// change came from depends on which of the two the desktop sent first, so both keep that
// order. Our own writes move it exactly once, at once, and the change signal Qt emits for
// them is not counted again (nor is another owner's change still waiting to be counted when
// a write of ours replaces it).
//
// Another application's content is read on a private X connection in a worker thread (see
// SelectionReader), bounded and with deadlines, so the main thread never waits for the owner.
// The type list is read once per change. Content we own ourselves is read from Qt's copy in
// memory, as is every read on a platform other than X11 (offscreen).
//
// Type names follow Qt's: UTF8_STRING, STRING and TEXT are listed as text/plain (read from
// UTF8_STRING first, STRING as Latin-1), and a browser's text/x-moz-url as text/uri-list
// (read as its links without their titles).
class LinuxPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit LinuxPasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override { return m_count; }
    QCoro::Task<QStringList> types() override;
    QCoro::Task<PasteboardRead> data(QString type, qsizetype maxBytes) override;
    bool write(const QList<Representation> &representations) override;

    // How long reads of other applications' content wait (tests shorten them).
    void setDeadlines(const SelectionReader::Deadlines &deadlines) { m_deadlines = deadlines; }

private:
    void ownerChanged();
    bool readsLocally() const;
    // The owner's targets for the present change, read once (a read under way is shared).
    QFuture<SelectionReader::Targets> targets();

    QClipboard *m_clipboard;
    qint64 m_count = 0;
    bool m_writing = false;
    quint64 m_writes = 0; // writes of ours so far
    SelectionReader::Deadlines m_deadlines;
    QFuture<SelectionReader::Targets> m_targets;
    qint64 m_targetsCount = -1; // the change m_targets belongs to
};

} // namespace ondrel::platform
