/*
 * Routes drive opens, pauses and host restarts through replaceable seams: an installed
 * DriveBackend or the platform's, and sleep and reboot hooks that fall back to the platform when
 * empty. It also maps drive numbers to and from the "\\.\PhysicalDriveN" text and retries busy
 * lock attempts within a bounded wait.
 */
#include "platform/drive.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace volkit {
namespace {
DriveBackend* g_backend = nullptr;
// Function-local statics are built on first use, whatever order other files' globals are built in.
std::function<void(std::uint32_t)>& sleepHook() {
    static std::function<void(std::uint32_t)> hook;
    return hook;
}
std::function<bool()>& rebootHook() {
    static std::function<bool()> hook;
    return hook;
}
constexpr char kPrefix[] = "\\\\.\\PhysicalDrive";
}  // namespace

DriveBackend& driveBackend() { return g_backend ? *g_backend : platformDriveBackend(); }

void setDriveBackend(DriveBackend* backend) { g_backend = backend; }

DrivePtr openDrive(int n) {
    if (n < 0 || n >= kMaxDrives) return nullptr;
    return driveBackend().open(n);
}

DrivePtr openDrivePath(const char* path) { return openDrive(driveNumberOf(path)); }

std::string drivePathOf(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%d", kPrefix, n);
    return buf;
}

int driveNumberOf(const char* path) {
    if (!path) return -1;
    const std::size_t plen = sizeof kPrefix - 1;
    if (std::strncmp(path, kPrefix, plen) != 0) return -1;
    const char* d = path + plen;
    if (d[0] < '0' || d[0] > '9') return -1;
    int n = d[0] - '0';
    if (d[1] >= '0' && d[1] <= '9') {
        // For example, "\\.\PhysicalDrive03" is -1 and "\\.\PhysicalDrive12" is 12;
        // "\\.\PhysicalDrive16" passes here and is -1 below.
        if (n == 0) return -1;  // no leading zeros: one name per drive
        n = n * 10 + (d[1] - '0');
        if (d[2] != '\0') return -1;
    } else if (d[1] != '\0') {
        return -1;
    }
    return n < kMaxDrives ? n : -1;
}

void sleepMs(std::uint32_t ms) {
    if (auto& hook = sleepHook()) {
        hook(ms);
        return;
    }
    platformSleepMs(ms);
}

void setSleepHook(std::function<void(std::uint32_t)> hook) { sleepHook() = std::move(hook); }

bool retryWhileBusy(std::uint32_t waitMs, std::uint32_t stepMs,
                    const std::function<Attempt()>& attempt) {
    const auto start = std::chrono::steady_clock::now();
    const auto bound = std::chrono::milliseconds(waitMs);
    std::uint64_t asked = 0;
    while (true) {
        const Attempt a = attempt();
        // Had ends the loop with true and Failed with false, at once; only Busy waits.
        if (a != Attempt::Busy) return a == Attempt::Had;
        // Both bounds count. A sleep hook that returns at once still ends the loop when the pauses
        // asked for reach waitMs: with waitMs 100 and stepMs 30 it stops after four pauses.
        if (asked >= waitMs || std::chrono::steady_clock::now() - start >= bound) return false;
        sleepMs(stepMs);
        asked += stepMs;
    }
}

bool rebootHost() {
    if (auto& hook = rebootHook()) return hook();
    return platformReboot();
}

void setRebootHook(std::function<bool()> hook) { rebootHook() = std::move(hook); }

}  // namespace volkit
