#pragma once
// Windows: starts a downloaded installer once the system's code-signature check (Authenticode) has
// found it validly signed by the pinned publisher; an installer that fails is deleted.

#ifdef _WIN32

#include "installer.h"

namespace pulsa {

class WindowsInstaller : public IInstaller {
public:
    // publisher: the signer's name every installer must carry; empty, nothing is ever started.
    explicit WindowsInstaller(std::string publisher);
    // The check hashes the whole installer, so it runs on a pool thread.
    Future<void> install(const std::string& path) override;

private:
    std::string m_publisher;
};

}  // namespace pulsa

#endif
