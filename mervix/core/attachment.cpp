/*
 * Works out which array a SATA port's disk belongs to, using only the port and array entries of
 * one controller record. The header's isAttached is built on this result.
 */
#include "attachment.h"

#include "controller_table.h"

namespace mervix {

namespace {
constexpr int kArrays = VOLKIT_RAID_PORTS;
}

int attachedArray(const CtrlInfo& r, int port) {
    if (port < 0 || port >= VOLKIT_SATA_PORTS) return -1;
    const SataEntry& s = r.Sata[port];
    if (s.PortState != VOLKIT_PORT_ARRAY_DISK || s.Page0Kind == VOLKIT_PAGE_NOT_ATTACHED ||
        s.Page1Kind == VOLKIT_PAGE_NOT_ATTACHED)
        return -1;
    // A spare is matched by serial first. If no present array carries that serial, its
    // Page0RaidIndex is tried like any other member's.
    if (s.Page0Kind == VOLKIT_PAGE_SPARE) {
        for (int a = 0; a < kArrays; ++a)
            if (r.Raid[a].RaidState == VOLKIT_RAID_PRESENT &&
                sameRecordText(r.Raid[a].SerialNum, s.Page0RaidSerial))
                return a;
    }
    if (s.Page0RaidIndex < kArrays && r.Raid[s.Page0RaidIndex].RaidState == VOLKIT_RAID_PRESENT)
        return s.Page0RaidIndex;
    return -1;
}

}  // namespace mervix
