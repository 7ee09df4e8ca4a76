// pulsa-sign: the release signing tool of station updates.
//
//   pulsa-sign keygen [--passphrase-file F] PRIVATE_KEY PUBLIC_KEY
//       makes a release key pair: the private key as PEM encrypted under a passphrase (readable by its
//       owner only), the public key as 64 hex digits (the station's PULSA_UPDATE_PUBLIC_KEY)
//   pulsa-sign sign [--passphrase-file F] PRIVATE_KEY FILE...
//       writes FILE.sig beside each FILE; the signature covers the file's bytes and its name, so sign
//       each file under the name it is published with (central_pulsa_v1.3.0.exe, version_info.json)
//   pulsa-sign verify PUBLIC_KEY FILE [SIGNATURE]
//       checks FILE against SIGNATURE (default FILE.sig); PUBLIC_KEY is the hex key or a file holding it
//
// The passphrase is asked for on the terminal unless --passphrase-file names a file whose first line
// holds it. The private key is never written into, nor read from, a git checkout.

#include "release_signer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/ui.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

using namespace pulsa;
using namespace pulsa::sign;

namespace {

constexpr const char* kUsage =
    "usage: pulsa-sign keygen [--passphrase-file F] PRIVATE_KEY PUBLIC_KEY\n"
    "       pulsa-sign sign [--passphrase-file F] PRIVATE_KEY FILE...\n"
    "       pulsa-sign verify PUBLIC_KEY FILE [SIGNATURE]\n";
constexpr int kMinPassphrase = 8;

int fail(const QString& message)
{
    std::fprintf(stderr, "pulsa-sign: %s\n", message.toLocal8Bit().constData());
    return 1;
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    if (file.size() > maxBytes) {
        *error = path + QStringLiteral(": larger than expected");
        return std::nullopt;
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// From --passphrase-file, or asked on the terminal (twice when making a key).
std::optional<QByteArray> passphrase(const QString& passphraseFile, bool confirm, QString* error)
{
    if (!passphraseFile.isEmpty()) {
        const auto text = readFile(passphraseFile, 4096, error);
        if (!text)
            return std::nullopt;
        QByteArray line = text->split('\n').value(0);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    char buffer[1024] = {};
    if (EVP_read_pw_string(buffer, sizeof buffer, "Passphrase of the release key: ", confirm ? 1 : 0) != 0) {
        *error = QStringLiteral("no passphrase given");
        return std::nullopt;
    }
    QByteArray value(buffer);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return value;
}

int keygen(const QString& privatePath, const QString& publicPath, const QString& passphraseFile)
{
    if (isInsideRepository(privatePath))
        return fail(privatePath + QStringLiteral(": inside a git checkout; keep the release key elsewhere"));
    if (QFile::exists(privatePath) || QFile::exists(publicPath))
        return fail(QStringLiteral("will not replace an existing key file"));
    QString error;
    const auto pass = passphrase(passphraseFile, true, &error);
    if (!pass)
        return fail(error);
    if (pass->size() < kMinPassphrase)
        return fail(QStringLiteral("the passphrase must have at least %1 characters").arg(kMinPassphrase));
    const Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    QFile privateFile(privatePath);
    if (!privateFile.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return fail(privatePath + QStringLiteral(": ") + privateFile.errorString());
    const QByteArray pem = key.toEncryptedPem(*pass);
    if (privateFile.write(pem) != pem.size() || !privateFile.flush())
        return fail(privatePath + QStringLiteral(": ") + privateFile.errorString());
    privateFile.close();
    const QByteArray hex = key.publicKey().toHex();
    if (!writeFile(publicPath, hex + '\n', &error))
        return fail(error);
    std::printf("public key %s\nbuild the station with -DPULSA_UPDATE_PUBLIC_KEY=%s\n", hex.constData(),
                hex.constData());
    return 0;
}

int signFiles(const QString& privatePath, const std::vector<QString>& files, const QString& passphraseFile)
{
    if (isInsideRepository(privatePath))
        return fail(privatePath + QStringLiteral(": inside a git checkout; the release key is never read from one"));
    QString error;
    const auto pem = readFile(privatePath, 64 * 1024, &error);
    if (!pem)
        return fail(error);
    const auto pass = passphrase(passphraseFile, false, &error);
    if (!pass)
        return fail(error);
    const auto key = Ed25519PrivateKey::fromPem(*pem, *pass, &error);
    if (!key)
        return fail(privatePath + QStringLiteral(": ") + error);
    for (const QString& file : files) {
        const auto digest = sha512OfFile(file, &error);
        if (!digest)
            return fail(file + QStringLiteral(": ") + error);
        if (!writeFile(file + QStringLiteral(".sig"),
                       signatureFileText(key->signFile(*digest, QFileInfo(file).fileName())), &error))
            return fail(error);
        std::printf("signed %s -> %s.sig\n", file.toLocal8Bit().constData(), file.toLocal8Bit().constData());
    }
    return 0;
}

int verify(const QString& publicKey, const QString& file, const QString& signaturePath)
{
    QString error;
    std::optional<Ed25519PublicKey> key = Ed25519PublicKey::fromHex(publicKey.toStdString());
    if (!key) {
        const auto text = readFile(publicKey, 1024, &error);
        if (!text)
            return fail(QStringLiteral("the public key is neither 64 hex digits nor a readable file: ") + error);
        key = Ed25519PublicKey::fromHex(text->toStdString());
        if (!key)
            return fail(publicKey + QStringLiteral(": not 64 hex digits"));
    }
    const auto signatureText = readFile(signaturePath, 1024, &error);
    if (!signatureText)
        return fail(error);
    const auto signature = parseSignatureFile(*signatureText);
    if (!signature)
        return fail(signaturePath + QStringLiteral(": not a signature file"));
    const auto digest = sha512OfFile(file, &error);
    if (!digest)
        return fail(file + QStringLiteral(": ") + error);
    if (!key->verifyFile(*digest, QFileInfo(file).fileName(), *signature))
        return fail(file + QStringLiteral(": the signature does NOT match"));
    std::printf("%s: signature valid\n", file.toLocal8Bit().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString passphraseFile;
    const int option = args.indexOf(QStringLiteral("--passphrase-file"));
    if (option >= 0) {
        if (option + 1 >= args.size()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        passphraseFile = args.at(option + 1);
        args.remove(option, 2);
    }
    const QString command = args.value(0);
    try {
        if (command == QLatin1String("keygen") && args.size() == 3)
            return keygen(args[1], args[2], passphraseFile);
        if (command == QLatin1String("sign") && args.size() >= 3)
            return signFiles(args[1], std::vector<QString>(args.begin() + 2, args.end()), passphraseFile);
        if (command == QLatin1String("verify") && (args.size() == 3 || args.size() == 4))
            return verify(args[1], args[2], args.size() == 4 ? args[3] : args[2] + QStringLiteral(".sig"));
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    std::fputs(kUsage, stderr);
    return 2;
}
