#pragma once

#include "util/Errors.h"

#include <QString>

namespace ondrel {

// The connections hub's general error: a sentence for the user (setup), an HTTP status the
// caller did not expect (http) or a reply that does not have the expected shape
// (invalidResponse). description() is the sentence shown.
class IntegrationError final : public Error {
public:
    enum class Kind { setup, http, invalidResponse };

    static IntegrationError setup(QString message) { return IntegrationError(Kind::setup, std::move(message), 0); }
    static IntegrationError http(int status) { return IntegrationError(Kind::http, {}, status); }
    static IntegrationError invalidResponse() { return IntegrationError(Kind::invalidResponse, {}, 0); }

    Kind kind() const { return m_kind; }
    // The sentence of a setup error; empty for the other kinds.
    const QString &message() const { return m_message; }
    // The status of an http error; 0 for the other kinds.
    int status() const { return m_status; }
    QString description() const override;

private:
    IntegrationError(Kind kind, QString message, int status)
        : m_kind(kind), m_message(std::move(message)), m_status(status)
    {
    }

    Kind m_kind;
    QString m_message;
    int m_status;
};

} // namespace ondrel
