#include <cstdint>

#include "platform/pass_lock.h"
#include "platform/windows_files.h"

namespace volkit {
namespace {

constexpr DWORD kWaitMs = 30000;

}  // namespace

// A machine-wide mutex. Waiters block in the kernel, which hands the mutex
// to one of them when it is released, so a process running passes back to
// back cannot keep the others out.
PassLock::PassLock() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Global\\volkit-discovery");
    if (!mutex) return;
    const DWORD r = ::WaitForSingleObject(mutex, kWaitMs);
    // Abandoned: the process holding it died mid-pass; the pass is ours now.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
        hold_ = reinterpret_cast<std::intptr_t>(mutex);
    else
        ::CloseHandle(mutex);
}

PassLock::~PassLock() {
    if (hold_ == kNone) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(hold_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace volkit
