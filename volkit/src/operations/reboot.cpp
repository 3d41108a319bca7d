// Restarting the host computer.
#include "platform/drive.h"
#include "transport/trace.h"
#include "volkit.h"

// 1 once rebootHost starts the restart; 0, after a trace line, when it cannot.
extern "C" VOLKIT_API int _RebootSystem_(void) {
    if (!volkit::rebootHost()) {
        volkit::trace("Error! ExitWindowsEx fail!\n");
        return 0;
    }
    return 1;
}
