/*
 * Picks the sentence for an IntegrationError: a setup error shows its own message, an http error
 * quotes its status, the rest share a fixed text.
 */
#include "IntegrationError.h"

namespace ondrel {

QString IntegrationError::description() const
{
    switch (m_kind) {
    case Kind::setup:
        return m_message;
    case Kind::http:
        return QStringLiteral("The service returned HTTP ") + QString::number(m_status)
            + QStringLiteral(". Try again or reconnect.");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("The service returned an invalid response.");
}

} // namespace ondrel
