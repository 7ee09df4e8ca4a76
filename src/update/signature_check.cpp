/*
 * Computes SHA-512 digests and checks Ed25519 signatures through OpenSSL. A digest goes to
 * verifyFile(), which joins it with the file name through signedMessage() and lets verify() test
 * the result. Keys and signatures arrive as hex text through decodeHex(), which accepts one exact
 * length. Malformed text and failed reads give an empty optional instead of an exception.
 */
#include "signature_check.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace pulsa {

struct Sha512::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha512::Sha512() : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->ctx, EVP_sha512(), nullptr);
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha512::~Sha512() = default;

void Sha512::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_context->ctx, bytes.data(), static_cast<std::size_t>(bytes.size()));
}

Sha512Digest Sha512::finish()
{
    Sha512Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, digest.data(), &length);
    // A finalized context takes no more data until it is initialized again, so this is what makes
    // the object reusable.
    EVP_DigestInit_ex(m_context->ctx, EVP_sha512(), nullptr);
    return digest;
}

Sha512Digest Sha512::of(QByteArrayView bytes)
{
    Sha512 hash;
    hash.add(bytes);
    return hash.finish();
}

std::optional<Sha512Digest> sha512OfFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    Sha512 hash;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A negative count is a read error and zero is the end of the file. Keeping them apart
        // prevents the digest of a partly read file from being returned.
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), n));
    }
    return hash.finish();
}

std::optional<QByteArray> decodeHex(QByteArrayView text, std::size_t size)
{
    const QByteArrayView digits = text.trimmed();
    // Two digits make one byte: a key of 32 bytes needs 64 digits, a signature of 64 bytes needs
    // 128.
    if (static_cast<std::size_t>(digits.size()) != 2 * size)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, so without this test a bad
    // text would decode to fewer bytes than the callers copy.
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!allHex)
        return std::nullopt;
    return QByteArray::fromHex(digits.toByteArray());
}

std::optional<Ed25519PublicKey> Ed25519PublicKey::fromHex(std::string_view hex)
{
    const auto bytes = decodeHex(QByteArrayView(hex.data(), static_cast<qsizetype>(hex.size())), kSize);
    if (!bytes)
        return std::nullopt;
    Bytes raw{};
    std::memcpy(raw.data(), bytes->constData(), kSize);
    return Ed25519PublicKey(raw);
}

QByteArray Ed25519PublicKey::toHex() const
{
    return QByteArray(reinterpret_cast<const char*>(m_raw.data()), kSize).toHex();
}

bool Ed25519PublicKey::verify(QByteArrayView message, const Ed25519Signature& signature) const
{
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, m_raw.data(), m_raw.size());
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest type is given and the message goes in with one
    // call. Results are compared with 1 because OpenSSL can report errors as negative values,
    // which would otherwise count as true.
    const bool valid = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(message.data()),
                                        static_cast<std::size_t>(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return valid;
}

QByteArray signedMessage(const Sha512Digest& digest, const QString& fileName)
{
    // The digest always fills the first 64 bytes, so the name needs no separator:
    // "version_info.json" with its 17 characters gives a message of 81 bytes.
    return QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size()) + fileName.toUtf8();
}

bool Ed25519PublicKey::verifyFile(const Sha512Digest& digest, const QString& fileName,
                                  const Ed25519Signature& signature) const
{
    return verify(signedMessage(digest, fileName), signature);
}

std::optional<Ed25519Signature> parseSignatureFile(QByteArrayView text)
{
    const auto bytes = decodeHex(text, Ed25519Signature{}.size());
    if (!bytes)
        return std::nullopt;
    Ed25519Signature signature{};
    std::memcpy(signature.data(), bytes->constData(), signature.size());
    return signature;
}

QByteArray signatureFileText(const Ed25519Signature& signature)
{
    // Writes 128 digits and a line break, 129 bytes in all; parseSignatureFile() trims the break
    // again.
    return QByteArray(reinterpret_cast<const char*>(signature.data()), signature.size()).toHex() + '\n';
}

}  // namespace pulsa
