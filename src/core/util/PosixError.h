#pragma once

#include "util/Errors.h"

#include <QString>

namespace ondrel {

// A failure reported by the file system itself (an errno value), passed on unchanged to the
// caller. The description is the system's own sentence for the error, with the file's name.
class PosixError final : public Error {
public:
    explicit PosixError(int errnum, QString path = {});
    int errnum() const { return m_errnum; }
    const QString &path() const { return m_path; }
    QString description() const override;

    // Throws PosixError for errno, or FileError for the write codes (no space, no permission)
    // that callers compare.
    [[noreturn]] static void throwForWrite(int errnum, const QString &path);

private:
    int m_errnum;
    QString m_path;
};

} // namespace ondrel
