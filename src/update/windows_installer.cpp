#include "windows_installer.h"

#ifdef _WIN32

#include <QFile>
#include <QProcess>
#include <QThreadPool>

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

namespace pulsa {

namespace {

// Whether the file carries a valid Authenticode signature, with a trusted chain and no revoked
// certificate, whose signer's name is `publisher`.
bool isSignedBy(const std::wstring& path, const std::wstring& publisher)
{
    if (publisher.empty())
        return false;
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    bool trusted = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == ERROR_SUCCESS;
    if (trusted) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        wchar_t name[512] = {};
        trusted = certificate &&
                  CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512) > 1 &&
                  publisher == name;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return trusted;
}

}  // namespace

WindowsInstaller::WindowsInstaller(std::string publisher) : m_publisher(std::move(publisher)) {}

Future<void> WindowsInstaller::install(const std::string& path)
{
    Promise<void> promise;
    const QString installer = QString::fromStdString(path);
    const std::wstring publisher = QString::fromStdString(m_publisher).toStdWString();
    QThreadPool::globalInstance()->start([promise, installer, publisher] {
        const bool signedByUs = isSignedBy(installer.toStdWString(), publisher);
        Scheduler::instance().post([promise, installer, signedByUs]() mutable {
            if (!signedByUs) {
                QFile::remove(installer);
                promise.reject(Error::other("the installer is not signed by the publisher"));
                return;
            }
            const InstallerCommand command = installerCommand(OsKind::windows, installer);
            if (QProcess::startDetached(command.program, command.arguments))
                promise.resolve();
            else
                promise.reject(Error::other("could not start the installer"));
        });
    });
    return promise.future();
}

}  // namespace pulsa

#endif
