/* The public header is usable from C: its records, asserts and codes compile. */
#include "volkit.h"

int main(void) {
    CtrlInfo info = {0};
    EventInfo event = {VOLKIT_EVENT_SPARE_ADDED, 0, 0, 0};
    info.Sata[4].DiskFlags = 1;
    info.Sata[4].Page0Kind = VOLKIT_PAGE_SPARE;
    return (int)(sizeof info != 2079) + (int)((char*)&info.BlankMark - (char*)&info != 2078) +
           (int)(event.EventType != 24) + (int)(info.Sata[4].Page0Kind != 3);
}
