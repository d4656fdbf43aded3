#pragma once

#include "Pasteboard.h"
#include "pasteboard/PasteboardReader.h"

#include <QPointer>

namespace ondrel {

// The desktop clipboard as the pasteboard reader sees it: the types already read for the
// present change, and data read from the clipboard when asked for.
class PlatformReadablePasteboard final : public ReadablePasteboard {
public:
    PlatformReadablePasteboard(platform::Pasteboard &pasteboard, QStringList types)
        : m_pasteboard(&pasteboard), m_types(std::move(types))
    {
    }
    QStringList types() const override { return m_types; }
    QCoro::Task<PasteboardRead> data(const QString &type, qsizetype maxBytes) const override
    {
        if (!m_pasteboard)
            return failed();
        return m_pasteboard->data(type, maxBytes);
    }

private:
    static QCoro::Task<PasteboardRead> failed() { co_return PasteboardRead::withStatus(PasteboardRead::Status::failed); }

    QPointer<platform::Pasteboard> m_pasteboard;
    QStringList m_types;
};

} // namespace ondrel
