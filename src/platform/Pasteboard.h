#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "pasteboard/PasteboardRead.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace ondrel::platform {

// One representation of the clipboard content: a MIME type and its bytes.
struct Representation {
    QString type;
    QByteArray data;

    friend bool operator==(const Representation &, const Representation &) = default;
};

// The clipboard the service watches and writes.
//
// changeCount() moves every time the content changes owner (another application copies) and,
// synchronously, on each write() of ours, so the writer can take the new count as its baseline
// before any poll runs. changeCountChanged is emitted whenever it moves.
//
// Another application decides what the clipboard holds, how large it is and how slowly it
// answers, so reads are awaited and bounded: they never block the calling thread, never hold
// more than the asked-for limit plus one byte, and give up after a deadline. A read that is
// still running when the content changes owner may give the new owner's data: callers compare
// changeCount() before and after.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual qint64 changeCount() const = 0;
    // The types offered for the present content, in the owner's order; empty when there is no
    // owner or it does not answer in time. Read once per change.
    virtual QCoro::Task<QStringList> types() = 0;
    // The bytes of one type, read only when asked for and never more than maxBytes + 1 of them:
    // data (at most maxBytes, never empty), tooLarge, none (not offered, refused, empty),
    // timedOut or failed.
    virtual QCoro::Task<PasteboardRead> data(QString type, qsizetype maxBytes) = 0;
    // Replaces the content with one item holding these representations (an empty list clears
    // the clipboard). False when the system refused to take the content.
    virtual bool write(const QList<Representation> &representations) = 0;

    // True when some of these types begins with one of the protected type prefixes.
    static bool hasProtectedType(const QStringList &types);

signals:
    void changeCountChanged(qint64 changeCount);
};

} // namespace ondrel::platform
