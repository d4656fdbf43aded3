#pragma once

#include "util/Errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel {

// One Dropbox reply outside 200…299. The summary is Dropbox's own ("error_summary", else a
// text "error"), else the start of the body; description() is the sentence for the user.
class DropboxAPIError final : public Error {
public:
    DropboxAPIError(int status, QByteArray body, std::optional<double> retryAfter);

    int status() const { return m_status; }
    const QString &summary() const { return m_summary; }
    const QByteArray &body() const { return m_body; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    // True when the summary is `tag` itself or begins with `tag` and "/" or ".".
    bool summaryIs(QStringView tag) const;
    QString description() const override;

private:
    int m_status;
    QString m_summary;
    QByteArray m_body;
    std::optional<double> m_retryAfter;
};

} // namespace ondrel
