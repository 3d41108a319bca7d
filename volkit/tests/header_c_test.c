/* The public header is usable from C: its records and asserts compile. */
#include "volkit.h"

int main(void) {
    CtrlInfo info = {0};
    info.Sata[4].DiskFlags = 1;
    return (int)(sizeof info != 2079) + (int)((char*)&info.BlankMark - (char*)&info != 2078);
}
