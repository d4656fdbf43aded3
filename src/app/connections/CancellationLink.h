#pragma once

#include "util/CancellationToken.h"

#include <QObject>

#include <initializer_list>
#include <memory>

namespace ondrel {

// A token cancelled as soon as any of the given ones is. The link holds no connection past
// its own life.
class CancellationLink {
public:
    CancellationLink(std::initializer_list<CancellationToken> sources)
    {
        for (const CancellationToken &source : sources) {
            if (source.isCancelled())
                m_token.cancel();
            QObject::connect(source.signal(), &CancellationSignal::cancelled, m_context.get(),
                             [token = m_token] { token.cancel(); });
        }
    }
    const CancellationToken &token() const { return m_token; }

private:
    CancellationToken m_token;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

} // namespace ondrel
