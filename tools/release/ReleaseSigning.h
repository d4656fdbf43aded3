#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace ondrel::release {

// An Ed25519 signing key of the release tool. It is read from a key file given to the tool
// (PEM, as `openssl genpkey -algorithm ed25519` writes it) or, in tests, made at run time.
class ReleaseKey {
public:
    static ReleaseKey generate();
    // Throws std::runtime_error when the file holds no Ed25519 private key.
    static ReleaseKey fromPemFile(const QString &path);

    // The 32 raw bytes of the public key, and their base64 (the build's update key).
    QByteArray publicKey() const;
    QByteArray sign(QByteArrayView message) const;
    QByteArray privatePem() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

// Writes signature.json into the bundle: its file list for `team`, signed.
void signBundle(const QString &bundle, const QString &team, const ReleaseKey &key);
// The feed document that carries `manifest` (the exact bytes signed).
QByteArray feedDocument(const QByteArray &manifest, const ReleaseKey &key);
// The manifest's JSON bytes.
QByteArray manifestJson(const QString &version, const QString &download, const QString &sha256, const QString &team);
// Packs the folder `bundle` (named "Ondrel") into a ZIP at `archive`, links stored as links.
// Throws std::runtime_error when zip fails.
void makeArchive(const QString &bundle, const QString &archive);

} // namespace ondrel::release
