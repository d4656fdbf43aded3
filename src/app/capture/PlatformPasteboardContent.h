#pragma once

#include "Pasteboard.h"
#include "pasteboard/PasteboardReader.h"

namespace ondrel {

// The desktop clipboard as the pasteboard reader sees it.
class PlatformPasteboardContent final : public PasteboardContent {
public:
    explicit PlatformPasteboardContent(const platform::Pasteboard &pasteboard) : m_pasteboard(pasteboard) {}
    QStringList types() const override { return m_pasteboard.types(); }
    std::optional<QByteArray> data(const QString &type) const override { return m_pasteboard.data(type); }

private:
    const platform::Pasteboard &m_pasteboard;
};

} // namespace ondrel
