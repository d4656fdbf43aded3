/*
 * Describes file system errors by errno and picks the type to throw for a failed write: ENOSPC
 * becomes a FileError, while EIO stays a PosixError.
 */
#include "util/PosixError.h"

#include <QFileInfo>

#include <cstring>
#include <system_error>

namespace ondrel {

PosixError::PosixError(int errnum, QString path) : m_errnum(errnum), m_path(std::move(path)) {}

QString PosixError::description() const
{
    const QString reason = QString::fromStdString(std::generic_category().message(m_errnum));
    const QString name = QFileInfo(m_path).fileName();
    // An empty path, or one ending in a slash, has no file name to show.
    if (name.isEmpty())
        return reason + u'.';
    return QStringLiteral("“%1”: %2.").arg(name, reason);
}

void PosixError::throwForWrite(int errnum, const QString &path)
{
    FileError mapped = FileError::fromWriteErrno(errnum, path);
    if (mapped.code() != FileError::Code::fileWriteUnknown)
        throw mapped;
    throw PosixError(errnum, path);
}

} // namespace ondrel
