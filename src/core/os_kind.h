#pragma once
// The operating-system families whose rules differ (file names, the command that opens a folder).
// Decisions that depend on the system take an OsKind argument so every branch runs in tests on any
// machine.

namespace pulsa {

// `other` is every system that is neither Windows nor macOS (Linux and the other Unix systems).
enum class OsKind { windows, macos, other };

// The family this program was built for.
constexpr OsKind currentOsKind()
{
#if defined(Q_OS_WIN) || defined(_WIN32)
    return OsKind::windows;
#elif defined(Q_OS_MACOS) || defined(__APPLE__)
    return OsKind::macos;
#else
    return OsKind::other;
#endif
}

}  // namespace pulsa
