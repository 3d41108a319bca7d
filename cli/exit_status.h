// volkitctl's exit status: a bit mask, so that one run can say several
// things at once (a list that found a degraded array and a failing disk).
#pragma once

namespace volkitctl {

enum ExitBit : int {
    kUsage = 1,         // the command line or an argument was wrong; nothing was sent
    kNotFound = 2,      // no library, no drive, no controller, or the named one is not there
    kDeviceFailed = 4,  // the controller refused or did not answer a command
    kArrayAlarm = 8,    // an array is degraded or broken
    kSmartFailing = 16  // a disk's S.M.A.R.T. values reached a threshold
};

}  // namespace volkitctl
