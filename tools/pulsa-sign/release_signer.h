#pragma once
// The release key and the signatures it makes over update files (see update/signature_check.h for
// the format the station checks).

#include "update/signature_check.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace pulsa::sign {

class Ed25519PrivateKey {
public:
    static Ed25519PrivateKey generate();
    // A PEM private key (PKCS #8), encrypted with the passphrase when it is; none when it cannot be
    // read (error says why).
    static std::optional<Ed25519PrivateKey> fromPem(const QByteArray& pem, const QByteArray& passphrase,
                                                    QString* error = nullptr);
    // The key as PEM (PKCS #8), encrypted with AES-256 under the passphrase.
    QByteArray toEncryptedPem(const QByteArray& passphrase) const;

    Ed25519PublicKey publicKey() const;
    // The signature of exactly these bytes.
    Ed25519Signature sign(QByteArrayView message) const;
    // The release signature of a file with this SHA-512 digest and name (what its ".sig" holds).
    Ed25519Signature signFile(const Sha512Digest& digest, const QString& fileName) const;

private:
    explicit Ed25519PrivateKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> m_key;
};

// The ".sig" text for a file of these bytes and this name.
QByteArray signatureFileFor(const Ed25519PrivateKey& key, QByteArrayView bytes, const QString& fileName);

// Whether the path lies inside a git checkout (it or a folder above it holds ".git"): the release
// key is never kept in, or read from, a repository.
bool isInsideRepository(const QString& path);

}  // namespace pulsa::sign
