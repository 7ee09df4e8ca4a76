#include "release_signer.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace pulsa::sign {

namespace {

QString openSslError()
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

}  // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("Ed25519 key generation failed: " + openSslError().toStdString());
    return Ed25519PrivateKey(own(key));
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromPem(const QByteArray& pem, const QByteArray& passphrase,
                                                            QString* error)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    // A passphrase given (even an empty one) is never asked for on the terminal.
    QByteArray pass = passphrase;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, pass.data());
    BIO_free(bio);
    if (!key) {
        if (error)
            *error = QStringLiteral("not a readable private key (wrong passphrase?): ") + openSslError();
        return std::nullopt;
    }
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        if (error)
            *error = QStringLiteral("not an Ed25519 key");
        return std::nullopt;
    }
    return Ed25519PrivateKey(own(key));
}

QByteArray Ed25519PrivateKey::toEncryptedPem(const QByteArray& passphrase) const
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pass = passphrase;
    const int ok = PEM_write_bio_PKCS8PrivateKey(bio, m_key.get(), EVP_aes_256_cbc(), pass.data(),
                                                 static_cast<int>(pass.size()), nullptr, nullptr);
    QByteArray pem;
    if (ok == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, static_cast<qsizetype>(size));
    }
    BIO_free(bio);
    if (ok != 1)
        throw std::runtime_error("the key could not be written: " + openSslError().toStdString());
    return pem;
}

Ed25519PublicKey Ed25519PrivateKey::publicKey() const
{
    Ed25519PublicKey::Bytes raw{};
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(m_key.get(), raw.data(), &size);
    return Ed25519PublicKey(raw);
}

Ed25519Signature Ed25519PrivateKey::sign(QByteArrayView message) const
{
    Ed25519Signature signature{};
    std::size_t size = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                    EVP_DigestSign(ctx, signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                                   static_cast<std::size_t>(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("signing failed: " + openSslError().toStdString());
    return signature;
}

Ed25519Signature Ed25519PrivateKey::signFile(const Sha512Digest& digest, const QString& fileName) const
{
    return sign(signedMessage(digest, fileName));
}

QByteArray signatureFileFor(const Ed25519PrivateKey& key, QByteArrayView bytes, const QString& fileName)
{
    return signatureFileText(key.signFile(Sha512::of(bytes), fileName));
}

bool isInsideRepository(const QString& path)
{
    QFileInfo info(path);
    QDir dir = info.isDir() ? QDir(info.absoluteFilePath()) : info.absoluteDir();
    // Resolve links, so a link from elsewhere into a checkout is seen for what it is.
    const QString canonical = dir.canonicalPath();
    if (!canonical.isEmpty())
        dir = QDir(canonical);
    for (;;) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))))
            return true;
        if (!dir.cdUp())
            return false;
    }
}

}  // namespace pulsa::sign
