#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual qint64 changeCount() const = 0;
    // The types offered for the present content, in the owner's order. Read once per change.
    virtual QStringList types() const = 0;
    // The bytes of one type, read only when asked for. None when the type is not offered, or
    // the owner gave nothing (no answer, or empty data).
    virtual std::optional<QByteArray> data(const QString &type) const = 0;
    // Replaces the content with one item holding these representations (an empty list clears
    // the clipboard). False when the system refused to take the content.
    virtual bool write(const QList<Representation> &representations) = 0;

    bool hasType(const QString &type) const { return types().contains(type); }
    // True when some offered type begins with one of the protected type prefixes.
    bool hasProtectedType() const;
    // The UTF-8 text of a type, or none.
    std::optional<QString> text(const QString &type) const;

signals:
    void changeCountChanged(qint64 changeCount);
};

} // namespace ondrel::platform
