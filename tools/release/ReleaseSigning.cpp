/*
 * Makes and loads Ed25519 keys through OpenSSL, and uses them to sign bundles and update feeds.
 * For a release, signBundle comes first so that makeArchive packs signature.json too; the finished
 * archive's hash then goes into manifestJson, and feedDocument signs those bytes. Failures to load
 * a key, sign or run zip surface as std::runtime_error.
 */
#include "ReleaseSigning.h"

#include "update/BundleSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace ondrel::release {

ReleaseKey ReleaseKey::generate()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("could not make an Ed25519 key");
    ReleaseKey result;
    // The header only forward-declares the key type, so the deleter is given here. Copies of a
    // ReleaseKey share this one OpenSSL object.
    result.m_key.reset(key, &EVP_PKEY_free);
    return result;
}

ReleaseKey ReleaseKey::fromPemFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the key file");
    const QByteArray pem = file.readAll();
    // This BIO reads straight from pem without copying, so pem must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    // EVP_PKEY_free accepts null, so a failed parse and a key of another type share this branch.
    // No smart pointer owns the key yet, hence the manual free.
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        throw std::runtime_error("the key file holds no Ed25519 private key");
    }
    ReleaseKey result;
    result.m_key.reset(key, &EVP_PKEY_free);
    return result;
}

QByteArray ReleaseKey::publicKey() const
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(bytes.data()), &length) != 1)
        throw std::runtime_error("no public key");
    bytes.truncate(qsizetype(length));
    return bytes;
}

QByteArray ReleaseKey::sign(QByteArrayView message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    // The digest argument is null because Ed25519 does its own hashing. It also signs the whole
    // message in one call, so there is no update step.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
               != 1)
        throw std::runtime_error("signing failed");
    signature.truncate(qsizetype(length));
    return signature;
}

QByteArray ReleaseKey::privatePem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO, so it is copied out before the BIO is freed. The PEM is
    // unencrypted, as no cipher was passed above.
    return QByteArray(data, length);
}

void signBundle(const QString &bundle, const QString &team, const ReleaseKey &key)
{
    // An earlier signature goes first, so that describe runs on a bundle without one.
    QFile::remove(bundle + QStringLiteral("/signature.json"));
    const QByteArray list = update::BundleSignature::describe(bundle, team);
    // The signature covers the raw list bytes, not their base64 text. Storing those same bytes
    // lets a reader check them without rebuilding the JSON.
    const QByteArray document = QJsonDocument(QJsonObject{{QStringLiteral("list"), QString::fromLatin1(list.toBase64())},
                                                          {QStringLiteral("signature"),
                                                           QString::fromLatin1(key.sign(list).toBase64())}})
                                    .toJson(QJsonDocument::Compact);
    QFile file(bundle + QStringLiteral("/signature.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        throw std::runtime_error("cannot write signature.json");
}

QByteArray feedDocument(const QByteArray &manifest, const ReleaseKey &key)
{
    // The payload is base64 so the signed bytes survive inside JSON unchanged: a manifest of {} is
    // stored as e30= but signed as the two bytes {}.
    return QJsonDocument(QJsonObject{{QStringLiteral("payload"), QString::fromLatin1(manifest.toBase64())},
                                     {QStringLiteral("signature"), QString::fromLatin1(key.sign(manifest).toBase64())}})
        .toJson(QJsonDocument::Compact);
}

QByteArray manifestJson(const QString &version, const QString &download, const QString &sha256, const QString &team)
{
    // QJsonObject keeps its keys sorted, so the output starts with download and ends with version,
    // whatever the order here.
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("download"), download},
                                     {QStringLiteral("sha256"), sha256},
                                     {QStringLiteral("teamID"), team}})
        .toJson(QJsonDocument::Compact);
}

void makeArchive(const QString &bundle, const QString &archive)
{
    const QFileInfo folder(bundle);
    // zip adds to an archive that already exists, which would keep entries from an earlier bundle.
    QFile::remove(archive);
    QProcess zip;
    // Running in the parent folder makes entry names start at the bundle: for /out/Ondrel, zip
    // runs in /out and packs Ondrel. The archive path is made absolute below because a relative
    // one would be resolved from there. A trailing slash on bundle would leave the folder name
    // empty.
    zip.setWorkingDirectory(folder.path());
    zip.setProgram(QStringLiteral("zip"));
    zip.setArguments({QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), QFileInfo(archive).absoluteFilePath(),
                      folder.fileName()});
    zip.start();
    // Waits up to two minutes. A zip program that cannot be started also makes waitForFinished
    // return false.
    if (!zip.waitForFinished(120'000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        throw std::runtime_error("zip failed");
}

} // namespace ondrel::release
