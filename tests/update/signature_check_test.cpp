// Release signatures: what the station accepts as a key and a signature, and which files pass.
#include "release_signer.h"

#include "update/signature_check.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace pulsa;
using namespace pulsa::sign;

namespace {

TEST(SignatureCheck, KeysAndSignaturesAreExactlyTheirHexDigits)
{
    const std::string key(64, 'a');
    EXPECT_TRUE(Ed25519PublicKey::fromHex(key));
    EXPECT_TRUE(Ed25519PublicKey::fromHex(" " + std::string(64, 'F') + "\n"));
    for (const std::string& bad :
         {std::string(), std::string(63, 'a'), std::string(66, 'a'), std::string(62, 'a') + "zz",
          std::string(32, 'a') + " " + std::string(32, 'a'), std::string(62, 'a') + "0x"})
        EXPECT_FALSE(Ed25519PublicKey::fromHex(bad)) << bad;

    EXPECT_TRUE(parseSignatureFile(QByteArray(128, '0') + "\r\n"));
    for (const QByteArray& bad : {QByteArray(), QByteArray(127, '0'), QByteArray(130, '0'), QByteArray(126, '0') + "g0",
                                  QByteArray(64, '0') + "\n" + QByteArray(64, '0')})
        EXPECT_FALSE(parseSignatureFile(bad)) << bad.constData();
}

TEST(SignatureCheck, OnlyTheKeysSignatureOfTheseBytesVerifies)
{
    const Ed25519PrivateKey release = Ed25519PrivateKey::generate();
    const Ed25519PrivateKey other = Ed25519PrivateKey::generate();
    const QByteArray installer = QByteArray("MZ installer bytes ") + QByteArray(5000, 'x');
    const QString name = QStringLiteral("central_pulsa_v1.3.0.exe");
    const auto signatureOf = [&](const Ed25519PrivateKey& key, const QByteArray& bytes,
                                 const QString& fileName = QStringLiteral("central_pulsa_v1.3.0.exe")) {
        return *parseSignatureFile(signatureFileFor(key, bytes, fileName));
    };
    Ed25519Signature flipped = signatureOf(release, installer);
    flipped[10] ^= 0x01;

    struct Case {
        const char* name;
        QByteArray bytes;
        Ed25519Signature signature;
        bool valid;
    };
    const Case cases[] = {
        {"signed by the release key", installer, signatureOf(release, installer), true},
        {"signed by another key", installer, signatureOf(other, installer), false},
        {"one bit of the signature flipped", installer, flipped, false},
        {"truncated", installer.left(installer.size() - 1), signatureOf(release, installer), false},
        {"padded", installer + '\0', signatureOf(release, installer), false},
        {"the signature of other bytes", installer, signatureOf(release, "other"), false},
        {"signed under an older release's name", installer, signatureOf(release, installer, "central_pulsa_v1.2.0.exe"),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(release.publicKey().verifyFile(Sha512::of(c.bytes), name, c.signature), c.valid) << c.name;
}

TEST(SignatureCheck, FileDigestEqualsTheDigestOfItsBytes)
{
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 700 * 1024; ++i)
        bytes.append(static_cast<char>(i * 7 + i / 251));
    QFile file(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(sha512OfFile(file.fileName()), Sha512::of(bytes));
    QString error;
    EXPECT_FALSE(sha512OfFile(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
