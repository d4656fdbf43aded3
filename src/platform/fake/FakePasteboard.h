#pragma once

#include "Pasteboard.h"

namespace ondrel::platform {

// An in-memory clipboard for tests. copyFromOtherApplication() plays another application taking
// the clipboard; reads are counted so tests can check that only the asked-for data was read.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    using Pasteboard::Pasteboard;

    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    bool write(const QList<Representation> &representations) override;

    // Another application copies these representations.
    void copyFromOtherApplication(const QList<Representation> &representations);
    // The next write is refused (the clipboard is left empty, as a failed X11 write leaves it).
    void refuseNextWrite() { m_refuseNext = true; }

    QList<Representation> contents() const { return m_items; }
    int typeReads() const { return m_typeReads; }
    QStringList dataReads() const { return m_dataReads; }
    int writes() const { return m_writes; }

private:
    void replace(const QList<Representation> &representations);

    QList<Representation> m_items;
    qint64 m_count = 0;
    bool m_refuseNext = false;
    int m_writes = 0;
    mutable int m_typeReads = 0;
    mutable QStringList m_dataReads;
};

} // namespace ondrel::platform
