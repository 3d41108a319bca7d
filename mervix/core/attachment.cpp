#include "attachment.h"

#include "controller_table.h"

namespace mervix {

namespace {
constexpr int kArrays = VOLKIT_RAID_PORTS;
}

int attachedArray(const CtrlInfo& r, int port) {
    if (port < 0 || port >= VOLKIT_SATA_PORTS) return -1;
    const SataEntry& s = r.Sata[port];
    if (s.PortState != 2 || s.Page0Kind == 4 || s.Page1Kind == 4) return -1;
    if (s.Page0Kind == 3) {
        for (int a = 0; a < kArrays; ++a)
            if (r.Raid[a].RaidState == 1 && sameRecordText(r.Raid[a].SerialNum, s.Page0RaidSerial))
                return a;
    }
    if (s.Page0RaidIndex < kArrays && r.Raid[s.Page0RaidIndex].RaidState == 1)
        return s.Page0RaidIndex;
    return -1;
}

}  // namespace mervix
