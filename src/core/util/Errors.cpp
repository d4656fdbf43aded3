/*
 * Turns errors into text and errno values into error codes. what() builds its bytes from the
 * virtual description(), so a subclass supplies just that sentence. For a FileError the sentence
 * depends on the code alone; the detail is carried beside it for the caller.
 */
#include "Errors.h"

#include <cerrno>

namespace ondrel {

const char *Error::what() const noexcept
{
    // what() is noexcept, so an exception from building the text must stop here; the literal
    // returned instead needs no allocation.
    try {
        // The bytes are kept in a member because the returned pointer must outlive this call. It
        // holds until the next what() on this object or until the object goes.
        m_what = description().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "error";
    }
}

QString Cancelled::description() const { return QStringLiteral("The operation was cancelled."); }

FileError::FileError(Code code, QString detail) : m_code(code), m_detail(std::move(detail)) {}

QString FileError::defaultDescription(Code code)
{
    switch (code) {
    case Code::fileReadInvalidFileName:
        return QStringLiteral("The file name is invalid.");
    case Code::fileReadUnsupportedScheme:
        return QStringLiteral("This kind of location can’t be opened.");
    case Code::fileReadTooLarge:
        return QStringLiteral("The file is too large.");
    case Code::fileReadCorruptFile:
        return QStringLiteral("The file is damaged or in an unknown format.");
    case Code::fileWriteUnknown:
        return QStringLiteral("The file couldn’t be saved.");
    case Code::fileWriteNoPermission:
        return QStringLiteral("You don’t have permission to save the file.");
    case Code::fileWriteOutOfSpace:
        return QStringLiteral("There isn’t enough space to save the file.");
    case Code::fileWriteInvalidFileName:
        return QStringLiteral("The file name is invalid for saving.");
    case Code::validationMissingMandatoryProperty:
        return QStringLiteral("Something the file needs is missing.");
    }
    // Reached just for a value outside the enumerators, since each of them returns above.
    return QStringLiteral("The file couldn’t be used.");
}

QString FileError::description() const { return defaultDescription(m_code); }

FileError FileError::fromWriteErrno(int err, QString detail)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError(Code::fileWriteNoPermission, std::move(detail));
    case ENOSPC:
    case EDQUOT:
    // A file over the size limit is reported as lack of space, like a full disk or quota.
    case EFBIG:
        return FileError(Code::fileWriteOutOfSpace, std::move(detail));
    case ENAMETOOLONG:
    case EILSEQ:
        return FileError(Code::fileWriteInvalidFileName, std::move(detail));
    // PosixError::throwForWrite takes this code to mean that no specific one fits, and then throws
    // the errno itself.
    default:
        return FileError(Code::fileWriteUnknown, std::move(detail));
    }
}

} // namespace ondrel
