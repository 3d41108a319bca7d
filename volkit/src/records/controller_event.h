// Change detection on one controller: the events found by comparing the
// controller's record from the last look with its record now.
#pragma once

#include <cstdint>

#include "volkit.h"

namespace volkit {

inline constexpr int kMaxEvents = 8;

// The caller's event array: appends stop at 8, and only the fields an event
// uses are written (the caller hands in a zero-filled array).
class EventList {
public:
    static constexpr int kUnset = -1;
    EventList(EventInfo* out, std::uint8_t controller) : out_(out), controller_(controller) {}
    void add(std::uint32_t type, int raidId, int diskId);
    std::uint8_t count() const { return count_; }
    const EventInfo* data() const { return out_; }

private:
    EventInfo* out_;
    std::uint8_t controller_;
    std::uint8_t count_ = 0;
};

// Disks plugged, moved and pulled, spares and array membership, arrays that
// rebuild or recover: the disk, removal and array passes over two records.
void compareControllers(const CtrlInfo& before, const CtrlInfo& now, EventList& events);

// Bit 0 for page 0, bit 1 for page 1 when the disk on the port holds that
// page in an array (or as a spare of one).
std::uint8_t pageMask(const CtrlInfo& rec, int port);

}  // namespace volkit
