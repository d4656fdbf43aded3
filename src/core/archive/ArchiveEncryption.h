#pragma once

#include "util/Errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel {

// Why a password envelope could not be sealed or opened. description() is the sentence shown
// to the user as is.
class ArchiveEncryptionError final : public Error {
public:
    enum class Code {
        passwordRequired,
        invalidPassword,
        invalidEnvelope,
        authenticationFailed,
        randomFailure,
        // Sealing a backup failed inside the key derivation or the cipher.
        encryptionFailed,
    };

    explicit ArchiveEncryptionError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString description() const override;

    friend bool operator==(const ArchiveEncryptionError &a, const ArchiveEncryptionError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Seals a plain backup with a password and opens it again.
//
// Envelope (integers big-endian): "ONDRELENC", version byte 1, iteration count 600,000 (u32),
// 16-byte salt, 12-byte nonce, ciphertext, 16-byte GCM tag. The first 30 bytes are the
// additional authenticated data. The key is PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes.
// Password bytes and the derived key are wiped after use and never logged.
class ArchiveEncryption {
public:
    ArchiveEncryption() = delete;

    static const QByteArray &magic();
    static constexpr qint64 maxPlaintextBytes = 300'000'000;
    static constexpr qint64 maxEnvelopeBytes = 300'000'058;
    static constexpr quint8 envelopeVersion = 1;
    static constexpr quint32 iterations = 600'000;
    static constexpr int saltLength = 16;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;
    static constexpr int headerLength = 30;
    static constexpr int overhead = headerLength + nonceLength + tagLength; // 58

    // True when the bytes begin with the magic; nothing else is looked at.
    static bool isEncrypted(const QByteArray &bytes);

    // Throws FileError fileReadTooLarge for an oversized plaintext, ArchiveEncryptionError
    // invalidPassword, randomFailure or encryptionFailed.
    static QByteArray encrypt(const QByteArray &plaintext, const QString &password);

    // The same with a given salt (16 bytes) and nonce (12 bytes), for reproducible files such
    // as test fixtures. A salt and nonce must never be used twice with one password.
    static QByteArray encryptWithSaltAndNonce(const QByteArray &plaintext, const QString &password,
                                              const QByteArray &salt, const QByteArray &nonce);

    // Throws ArchiveEncryptionError: invalidEnvelope for a malformed envelope, passwordRequired,
    // invalidPassword, authenticationFailed for a wrong password or any changed byte.
    static QByteArray decrypt(const QByteArray &envelope, const std::optional<QString> &password);

    // The password rule: at least 8 user-perceived characters, at most 1,024 UTF-8 bytes.
    static bool isAcceptablePassword(const QString &password);
};

} // namespace ondrel
