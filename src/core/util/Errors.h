#pragma once

#include <QString>

#include <exception>

namespace ondrel {

// Base of every error the system throws; description() is the user-facing sentence.
class Error : public std::exception {
public:
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// A cancelled operation. Callers treat it as a silent stop.
class Cancelled final : public Error {
public:
    QString description() const override;
};

// File failures share one type with the platform-style codes.
class FileError final : public Error {
public:
    enum class Code {
        fileReadInvalidFileName,
        fileReadUnsupportedScheme,
        fileReadTooLarge,
        fileReadCorruptFile,
        fileWriteUnknown,
        fileWriteNoPermission,
        fileWriteOutOfSpace,
        fileWriteInvalidFileName,
        validationMissingMandatoryProperty,
    };

    explicit FileError(Code code, QString detail = {});
    Code code() const { return m_code; }
    QString detail() const { return m_detail; }
    QString description() const override;
    static QString defaultDescription(Code code);
    // Maps an errno value from a failed write to the matching code.
    static FileError fromWriteErrno(int err, QString detail = {});

private:
    Code m_code;
    QString m_detail;
};

// A JSON document or record that could not be read.
class DecodingError final : public Error {
public:
    explicit DecodingError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// A value that cannot be encoded (a non-finite number).
class EncodingError final : public Error {
public:
    explicit EncodingError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

} // namespace ondrel
