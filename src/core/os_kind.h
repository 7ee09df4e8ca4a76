#pragma once
// The operating-system families whose file rules differ. Decisions that depend on the system take
// an OsKind argument so both branches run in tests on any machine.

namespace pulsa {

enum class OsKind { windows, other };

// The family this program was built for.
constexpr OsKind currentOsKind()
{
#ifdef Q_OS_WIN
    return OsKind::windows;
#elif defined(_WIN32)
    return OsKind::windows;
#else
    return OsKind::other;
#endif
}

}  // namespace pulsa
