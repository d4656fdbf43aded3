/*
 * Encrypts and decrypts whole backups in memory with AES-256-GCM under a key derived from a
 * password. Both encrypting entry points check size and password and then meet in seal, which lays
 * out header, nonce, ciphertext and tag; decrypt checks the layout, derives the same key and
 * returns the plaintext only once the tag matches. The header is authenticated too, so both
 * directions must feed the cipher the same 30 bytes. No call leaves state for the next, and
 * failures leave as exceptions.
 */
#include "ArchiveEncryption.h"

#include "util/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>

namespace ondrel {

QString ArchiveEncryptionError::description() const
{
    switch (m_code) {
    case Code::passwordRequired:
        return QStringLiteral("Enter the password used to encrypt this backup.");
    case Code::invalidPassword:
        return QStringLiteral("Use a password of at least 8 characters and no more than 1,024 UTF-8 bytes.");
    case Code::invalidEnvelope:
        return QStringLiteral("This encrypted backup is damaged or uses an unsupported format.");
    case Code::authenticationFailed:
        return QStringLiteral("The password is incorrect, or the encrypted backup was changed or damaged.");
    case Code::randomFailure:
        return QStringLiteral("Secure randomness is unavailable. Please try again.");
    case Code::encryptionFailed:
        return QStringLiteral("The backup could not be encrypted. Please try again.");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can warn
    // when a new code lacks its sentence.
    return QStringLiteral("The backup could not be encrypted. Please try again.");
}

namespace {

using Code = ArchiveEncryptionError::Code;

// Secret bytes that are overwritten with zeros when they go out of scope.
class SecretBytes {
public:
    // Detaching gives this object its own buffer, so the later wipe can't touch bytes shared with
    // another array.
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) { m_bytes.detach(); }
    explicit SecretBytes(qsizetype size) : m_bytes(size, '\0') {}
    ~SecretBytes()
    {
        // A plain memset just before the memory is freed could be optimized away; OPENSSL_cleanse
        // is not.
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }
    // A copy would share the buffer, and data() in the destructor would then detach and wipe a
    // fresh duplicate instead of the original.
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    unsigned char *data() { return reinterpret_cast<unsigned char *>(m_bytes.data()); }
    const char *constData() const { return m_bytes.constData(); }
    qsizetype size() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
};

// Lets the smart pointer free the context on every way out, including the throws.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

void validatePassword(const QString &password)
{
    if (!ArchiveEncryption::isAcceptablePassword(password))
        throw ArchiveEncryptionError(Code::invalidPassword);
}

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes into key. False when the derivation fails.
bool derive(const QString &password, const QByteArray &salt, SecretBytes &key)
{
    SecretBytes pass(password.toUtf8());
    // The size of key decides how many bytes are derived. The cast of the password length fits an
    // int because callers have already limited it to 1,024 bytes.
    const int ok = PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), bytes(salt), int(salt.size()),
                                     int(ArchiveEncryption::iterations), EVP_sha256(), int(key.size()), key.data());
    return ok == 1;
}

// Builds the 30 authenticated bytes: 9 of magic, 1 version, 4 of iteration count, 16 of salt. The
// count goes out high byte first, so 600,000 becomes 00 09 27 C0, the order in which decrypt reads
// it back.
QByteArray header(const QByteArray &salt)
{
    QByteArray h = ArchiveEncryption::magic();
    h.append(char(ArchiveEncryption::envelopeVersion));
    const quint32 n = ArchiveEncryption::iterations;
    h.append(char((n >> 24) & 0xFF));
    h.append(char((n >> 16) & 0xFF));
    h.append(char((n >> 8) & 0xFF));
    h.append(char(n & 0xFF));
    h.append(salt);
    return h;
}

// Runs the GCM update over large buffers in pieces that fit an int.
bool cipherUpdate(EVP_CIPHER_CTX *ctx, bool encrypting, const char *in, qsizetype length, char *out)
{
    // 67,108,864 bytes for each call; a plaintext of 300,000,000 bytes takes four full pieces and
    // one of 31,564,544. An empty input skips the loop and succeeds.
    constexpr qsizetype piece = 1 << 26;
    qsizetype done = 0;
    while (done < length) {
        const int n = int(std::min(piece, length - done));
        int written = 0;
        const auto *src = reinterpret_cast<const unsigned char *>(in + done);
        auto *dst = reinterpret_cast<unsigned char *>(out + done);
        const int ok = encrypting ? EVP_EncryptUpdate(ctx, dst, &written, src, n)
                                  : EVP_DecryptUpdate(ctx, dst, &written, src, n);
        // GCM writes as many bytes as it reads, and the shared offset for input and output relies
        // on that, so a differing count is a failure.
        if (ok != 1 || written != n)
            return false;
        done += n;
    }
    return true;
}

QByteArray seal(const QByteArray &plaintext, const QString &password, const QByteArray &salt,
                const QByteArray &nonce)
{
    // decrypt finds each part at a fixed offset, so another length would produce an envelope that
    // can't be opened.
    if (salt.size() != ArchiveEncryption::saltLength || nonce.size() != ArchiveEncryption::nonceLength)
        throw ArchiveEncryptionError(Code::encryptionFailed);
    const QByteArray head = header(salt);

    SecretBytes key(ArchiveEncryption::keyLength);
    if (!derive(password, salt, key))
        throw ArchiveEncryptionError(Code::encryptionFailed);

    QByteArray out;
    out.reserve(ArchiveEncryption::overhead + plaintext.size());
    out.append(head);
    out.append(nonce);
    const qsizetype cipherStart = out.size();
    // The ciphertext is as long as the plaintext and starts at 42, after 30 header and 12 nonce
    // bytes. Sizing the array here lets the cipher write straight into it.
    out.resize(cipherStart + plaintext.size());

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The order matters: choose the cipher, set the nonce length, then give key and nonce, then
    // the header, then the data. A null output marks the header as authenticated but not
    // encrypted. The chain stops at the first failing step.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, ArchiveEncryption::nonceLength, nullptr) == 1
              && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1
              && EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(head), int(head.size())) == 1
              && cipherUpdate(ctx.get(), true, plaintext.constData(), plaintext.size(), out.data() + cipherStart);
    std::array<unsigned char, 16> tail{};
    // Finishing computes the tag, so it must precede reading it. GCM has no padding, hence no
    // bytes may be left over.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), tail.data(), &n) == 1 && n == 0;
    std::array<unsigned char, ArchiveEncryption::tagLength> tag{};
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, ArchiveEncryption::tagLength, tag.data()) == 1;
    if (!ok)
        throw ArchiveEncryptionError(Code::encryptionFailed);
    out.append(reinterpret_cast<const char *>(tag.data()), qsizetype(tag.size()));
    return out;
}

} // namespace

const QByteArray &ArchiveEncryption::magic()
{
    static const QByteArray m = QByteArrayLiteral("ONDRELENC");
    return m;
}

bool ArchiveEncryption::isEncrypted(const QByteArray &bytes) { return bytes.startsWith(magic()); }

bool ArchiveEncryption::isAcceptablePassword(const QString &password)
{
    // The byte limit first, so a huge text is refused without segmenting it.
    if (text::utf8Length(password) > 1024)
        return false;
    // More than 7 means at least 8.
    return text::longerThan(password, 7);
}

QByteArray ArchiveEncryption::encrypt(const QByteArray &plaintext, const QString &password)
{
    if (plaintext.size() > maxPlaintextBytes)
        throw FileError(FileError::Code::fileReadTooLarge);
    validatePassword(password);
    QByteArray salt(saltLength, '\0');
    QByteArray nonce(nonceLength, '\0');
    // A fresh salt gives even a repeated password a new key, which keeps a key and nonce pair from
    // recurring. Anything but 1 means the bytes can't be used.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), saltLength) != 1
        || RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), nonceLength) != 1)
        throw ArchiveEncryptionError(Code::randomFailure);
    return seal(plaintext, password, salt, nonce);
}

// Differs from encrypt only in taking salt and nonce from the caller; seal checks their lengths.
QByteArray ArchiveEncryption::encryptWithSaltAndNonce(const QByteArray &plaintext, const QString &password,
                                                      const QByteArray &salt, const QByteArray &nonce)
{
    if (plaintext.size() > maxPlaintextBytes)
        throw FileError(FileError::Code::fileReadTooLarge);
    validatePassword(password);
    return seal(plaintext, password, salt, nonce);
}

QByteArray ArchiveEncryption::decrypt(const QByteArray &envelope, const std::optional<QString> &password)
{
    // The lower bound keeps all fixed offsets below in range. An empty plaintext gives exactly 58
    // bytes, the smallest envelope accepted.
    if (!isEncrypted(envelope) || envelope.size() < overhead || envelope.size() > maxEnvelopeBytes)
        throw ArchiveEncryptionError(Code::invalidEnvelope);
    const auto *b = reinterpret_cast<const unsigned char *>(envelope.constData());
    if (b[9] != envelopeVersion)
        throw ArchiveEncryptionError(Code::invalidEnvelope);
    // Each byte is widened before shifting, since a shift of 24 on a high byte could overflow a
    // signed int.
    const quint32 count = (quint32(b[10]) << 24) | (quint32(b[11]) << 16) | (quint32(b[12]) << 8) | quint32(b[13]);
    // The stored count must equal the constant, which is what derive uses; a file can't choose its
    // own amount of work.
    if (count != iterations)
        throw ArchiveEncryptionError(Code::invalidEnvelope);
    // Asked only after the header checks, so passwordRequired tells the caller that the file has
    // the expected form and a password is the next thing needed.
    if (!password)
        throw ArchiveEncryptionError(Code::passwordRequired);
    validatePassword(*password);

    const QByteArray head = envelope.left(headerLength);
    // The salt follows 9 magic, 1 version and 4 count bytes.
    const QByteArray salt = envelope.mid(14, saltLength);
    SecretBytes key(keyLength);
    if (!derive(*password, salt, key))
        throw ArchiveEncryptionError(Code::invalidEnvelope);

    const qsizetype cipherStart = headerLength + nonceLength;
    const qsizetype cipherLength = envelope.size() - overhead;
    QByteArray plain(cipherLength, Qt::Uninitialized);
    QByteArray tag = envelope.right(tagLength);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    std::array<unsigned char, 16> tail{};
    // Mirrors the steps in seal, except that the expected tag is set before finishing, because the
    // final call compares it. Until that call succeeds, plain holds unverified bytes.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
                    && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), b + headerLength) == 1
                    && EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(head), int(head.size())) == 1
                    && cipherUpdate(ctx.get(), false, envelope.constData() + cipherStart, cipherLength, plain.data())
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), tail.data(), &n) == 1;
    if (!ok) {
        // Nothing of an unauthenticated plaintext leaves this function.
        if (!plain.isEmpty())
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        throw ArchiveEncryptionError(Code::authenticationFailed);
    }
    return plain;
}

} // namespace ondrel
