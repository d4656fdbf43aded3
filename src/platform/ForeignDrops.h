#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QMimeData;

namespace ondrel::platform {

// A type a drop from another application is read as, with the most bytes read of it.
struct DropFormat {
    QString type; // a MIME type
    qsizetype maxBytes = 0;
    // Whether data of this type ends the reads; without one any data does. Data that does not is
    // kept and the reads go on with the next type.
    std::function<bool(const QByteArray &)> settles;
};

// What a drop from another application carried, read within the limits.
struct DropContent {
    // The types read, in the order of the formats.
    QList<std::pair<QString, QByteArray>> data;
    // The type that was offered with more than its limit (read no further than one byte past
    // it), if any: the reads stopped there.
    QString refused;

    // The data as MIME data, for the drop targets' rules.
    std::unique_ptr<QMimeData> mimeData() const;
};

// Reads the drops from other applications on this process's windows, within the limits of its
// formats and off the main thread, instead of the toolkit reading them whole on the main
// thread. Reading stops when the reader is destroyed.
class ForeignDropReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes a drop on the main thread; true when an import started (the source is told the drop
    // was accepted only then).
    using Handler = std::function<bool(const DropContent &drop)>;

signals:
    // A drop from another application was read and handed to the handler.
    void dropHandled(bool accepted);
};

} // namespace ondrel::platform
