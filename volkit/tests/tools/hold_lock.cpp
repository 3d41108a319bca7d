// Holds one of the library's machine-wide locks from a process of its own,
// for the Windows lock tests:
//
//   hold_lock conversation|pass READY RELEASE
//
// takes the conversation lock of drive 0 (from VOLKIT_DRIVES) or the
// discovery pass lock, sets the named event READY, and lets go once the
// named event RELEASE is set (or after a minute). A test that kills it
// instead sees what a crash mid-conversation leaves behind.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/drive.h"
#include "platform/pass_lock.h"

namespace {

int holdUntilReleased(const char* readyName, const char* releaseName) {
    HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE release = ::OpenEventA(SYNCHRONIZE, FALSE, releaseName);
    if (!ready || !release) {
        std::fprintf(stderr, "hold_lock: no events %s, %s\n", readyName, releaseName);
        return 2;
    }
    ::SetEvent(ready);
    ::WaitForSingleObject(release, 60000);
    ::CloseHandle(ready);
    ::CloseHandle(release);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hold_lock conversation|pass READY RELEASE\n");
        return 2;
    }
    if (std::strcmp(argv[1], "pass") == 0) {
        volkit::PassLock lock;
        if (!lock.held()) return 1;
        return holdUntilReleased(argv[2], argv[3]);
    }
    volkit::DrivePtr drive = volkit::openDrive(0);
    if (!drive || !drive->lockConversation()) {
        std::fprintf(stderr, "hold_lock: drive 0 cannot be locked\n");
        return 1;
    }
    const int rc = holdUntilReleased(argv[2], argv[3]);
    drive->unlockConversation();
    return rc;
}
