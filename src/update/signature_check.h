#pragma once
// Release signatures: every published file (the version file and the installer) has a detached
// signature beside it, "<file>.sig", holding 128 hex digits: the release key's Ed25519 signature of
// the file's SHA-512 digest followed by the file's name ("version_info.json",
// "central_pulsa_v1.3.0.exe"). Signing the digest rather than the bytes lets a 200 MB installer be
// checked while it streams to disk (OpenSSL's Ed25519 takes its message in one piece); signing the
// name too keeps an older release's installer from passing for a newer one.

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pulsa {

using Sha512Digest = std::array<std::uint8_t, 64>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Incremental SHA-512.
class Sha512 {
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added; the hash starts over afterwards.
    Sha512Digest finish();

    static Sha512Digest of(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The SHA-512 digest of a file, read in small pieces; none when it cannot be read (error says why).
std::optional<Sha512Digest> sha512OfFile(const QString& path, QString* error = nullptr);

class Ed25519PublicKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    explicit Ed25519PublicKey(const Bytes& raw) : m_raw(raw) {}
    // Exactly 64 hex digits (blanks and line breaks around them allowed); none otherwise.
    static std::optional<Ed25519PublicKey> fromHex(std::string_view hex);

    const Bytes& raw() const { return m_raw; }
    QByteArray toHex() const;

    // Whether `signature` is this key's signature of exactly these bytes.
    bool verify(QByteArrayView message, const Ed25519Signature& signature) const;
    // Whether `signature` is this key's release signature of a file with this digest and name.
    bool verifyFile(const Sha512Digest& digest, const QString& fileName, const Ed25519Signature& signature) const;

private:
    Bytes m_raw;
};

// What a release signature signs: the file's SHA-512 digest, then its name in UTF-8.
QByteArray signedMessage(const Sha512Digest& digest, const QString& fileName);

// The signature held by a ".sig" file: 128 hex digits, blanks and line breaks around them allowed.
std::optional<Ed25519Signature> parseSignatureFile(QByteArrayView text);
// The text of a ".sig" file for the signature.
QByteArray signatureFileText(const Ed25519Signature& signature);

// Decodes exactly `size` bytes from hex digits with optional surrounding white space; none when
// anything else is there.
std::optional<QByteArray> decodeHex(QByteArrayView text, std::size_t size);

}  // namespace pulsa
