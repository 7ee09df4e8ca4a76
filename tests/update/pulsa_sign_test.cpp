// The release signing tool end to end: a key pair, signatures the station accepts, and a private
// key that is never kept in a repository.
#include "update/signature_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace pulsa;

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome pulsaSign(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(PULSA_SIGN_PROGRAM), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PulsaSign, SignsWhatTheStationVerifies)
{
    QTemporaryDir dir;
    const QString pass = dir.filePath(QStringLiteral("pass"));
    const QString key = dir.filePath(QStringLiteral("release.pem"));
    const QString pub = dir.filePath(QStringLiteral("release.pub"));
    const QString installer = dir.filePath(QStringLiteral("central_pulsa_v1.3.0.exe"));
    const QString versionFile = dir.filePath(QStringLiteral("version_info.json"));
    write(pass, "a long enough passphrase\n");
    write(installer, QByteArray(300000, 'i'));
    write(versionFile, R"({"versionName": "1.3.0", "buildNumber": 3, "url": "https://u.example/i.exe"})");

    Outcome keygen = pulsaSign({"keygen", "--passphrase-file", pass, key, pub});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
    EXPECT_EQ(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(read(key).startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    const auto publicKey = Ed25519PublicKey::fromHex(read(pub).toStdString());
    ASSERT_TRUE(publicKey);
    EXPECT_NE(pulsaSign({"keygen", "--passphrase-file", pass, key, pub}).exitCode, 0) << "replaced a key";

    Outcome sign = pulsaSign({"sign", "--passphrase-file", pass, key, installer, versionFile});
    ASSERT_EQ(sign.exitCode, 0) << sign.output.toStdString();
    for (const QString& file : {installer, versionFile}) {
        const auto signature = parseSignatureFile(read(file + ".sig"));
        ASSERT_TRUE(signature) << file.toStdString();
        EXPECT_TRUE(publicKey->verifyFile(Sha512::of(read(file)), QFileInfo(file).fileName(), *signature))
            << file.toStdString();
        EXPECT_EQ(pulsaSign({"verify", pub, file}).exitCode, 0);
    }

    write(dir.filePath(QStringLiteral("wrong")), "not the passphrase");
    EXPECT_NE(pulsaSign({"sign", "--passphrase-file", dir.filePath(QStringLiteral("wrong")), key, installer}).exitCode,
              0);
    write(installer, QByteArray(300000, 'i') + 'x');
    EXPECT_NE(pulsaSign({"verify", QString::fromLatin1(publicKey->toHex()), installer}).exitCode, 0);
}

TEST(PulsaSign, PrivateKeyStaysOutOfRepositories)
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("checkout"));
    ASSERT_TRUE(QDir().mkpath(repo + "/.git"));
    ASSERT_TRUE(QDir().mkpath(repo + "/keys"));
    const QString pass = dir.filePath(QStringLiteral("pass"));
    write(pass, "a long enough passphrase\n");

    EXPECT_NE(pulsaSign({"keygen", "--passphrase-file", pass, repo + "/keys/release.pem", repo + "/keys/release.pub"})
                  .exitCode,
              0);
    EXPECT_FALSE(QFile::exists(repo + "/keys/release.pem"));

    // A key made elsewhere and then copied into a checkout is not read from there either.
    ASSERT_EQ(pulsaSign({"keygen", "--passphrase-file", pass, dir.filePath("release.pem"), dir.filePath("release.pub")})
                  .exitCode,
              0);
    ASSERT_TRUE(QFile::copy(dir.filePath("release.pem"), repo + "/keys/release.pem"));
    write(dir.filePath("file"), "bytes");
    EXPECT_NE(pulsaSign({"sign", "--passphrase-file", pass, repo + "/keys/release.pem", dir.filePath("file")}).exitCode,
              0);
    EXPECT_FALSE(QFile::exists(dir.filePath("file.sig")));
}

}  // namespace
