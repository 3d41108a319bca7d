// The drive interface: the only way the library touches a disk. A drive
// number 0-15 leads to a device through a backend; the platform backend is
// the default, tests put an in-process device behind the numbers instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace volkit {

inline constexpr int kMaxDrives = 16;

// An open drive. Closing is destruction.
class Drive {
public:
    virtual ~Drive() = default;
    // Reads exactly n bytes at byte offset off. False on an error or a short
    // transfer; the content of buf is then unspecified.
    virtual bool read(std::uint64_t off, void* buf, std::size_t n) = 0;
    // Writes exactly n bytes at byte offset off. False on an error or a short
    // transfer.
    virtual bool write(std::uint64_t off, const void* buf, std::size_t n) = 0;

    // Why the last read or write failed: an errno value, 0 when nothing
    // failed or the backend has no reason to give.
    virtual int lastError() const { return 0; }
    // What device this is, stable while it stays the same device (a by-id
    // name, a device number, a file's identity). Empty when the backend
    // cannot tell: nothing that outlives the process is keyed by it then.
    virtual std::string identity() const { return {}; }
    // Bytes per logical sector. The mailbox speaks 512-byte sectors only.
    virtual std::uint32_t logicalSectorSize() const { return 512; }
    // Keeps other processes' conversations off this device until
    // unlockConversation; false when it could not be had within a bounded
    // wait. Backends used by one process only need not lock.
    virtual bool lockConversation() { return true; }
    virtual void unlockConversation() {}
};

using DrivePtr = std::unique_ptr<Drive>;

// What a drive is now, learnt without any disk I/O: who it is (the same
// while it stays the same device) and a state that changes whenever it may
// have changed (its size or partitions, the device made again, a file
// written).
struct DriveFacts {
    std::string identity;  // empty: the backend cannot tell
    std::string state;
};

class DriveBackend {
public:
    virtual ~DriveBackend() = default;
    // The facts of drive n as resolved by the last resolve(); empty when
    // the backend cannot tell, and such a drive is probed every pass.
    virtual DriveFacts facts(int /*n*/) { return {}; }
    // Opens drive n for reading and writing, bypassing any cache; null when
    // there is no drive n or it cannot be opened.
    virtual DrivePtr open(int n) = 0;
    // Called at the start of a discovery pass: from then on drive n means the
    // device it names now, until the next call.
    virtual void resolve() {}
};

// The backend in force: the one installed by setDriveBackend, else the
// platform's.
DriveBackend& driveBackend();
// Installs a backend (not owned); null restores the platform's.
void setDriveBackend(DriveBackend* backend);
DriveBackend& platformDriveBackend();

DrivePtr openDrive(int n);
// Opens the drive named by a "\\.\PhysicalDriveN" path; null for any other text.
DrivePtr openDrivePath(const char* path);

// "\\.\PhysicalDriveN": the text callers see in DrivePath.
std::string drivePathOf(int n);
// N of "\\.\PhysicalDriveN" (0-15), or -1.
int driveNumberOf(const char* path);

// Millisecond pause. Tests replace it so that retries cost no real time.
void sleepMs(std::uint32_t ms);
void setSleepHook(std::function<void(std::uint32_t)> hook);  // empty restores the real one
void platformSleepMs(std::uint32_t ms);

// What one try at a lock came to.
enum class Attempt { Had, Busy, Failed };
// Tries until the lock is had or the try fails, pausing stepMs through
// sleepMs after each busy try, for at most waitMs by the clock or by the
// pauses asked for, whichever ends first (so that a test's sleep hook ends
// the wait without spending it). True when had.
bool retryWhileBusy(std::uint32_t waitMs, std::uint32_t stepMs,
                    const std::function<Attempt()>& attempt);

// Restarts the computer; false when it could not be started.
bool platformReboot();
// Restarts through the hook when one is set, else the platform. Tests set a
// hook so that they never restart the machine they run on.
bool rebootHost();
void setRebootHook(std::function<bool()> hook);  // empty restores the platform's

}  // namespace volkit
