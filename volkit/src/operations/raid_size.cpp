// Usable capacity of a planned array, computed without the controller.
#include <cstdint>

#include "volkit.h"

extern "C" VOLKIT_API uint32_t _CalculateRaidSize_(const CreateRaidVol* request) {
    if (!request) return 0;
    // Read past the record's five members would leave it.
    const std::uint32_t n = request->MemberCount;
    if (n < 2 || n > VOLKIT_MAX_MEMBERS) return 0;
    // Striped and mirrored levels use member 0's size: the caller gives
    // every member the size of the smallest disk.
    const std::uint32_t s = request->SegSize[0];
    switch (request->RaidLevel) {
        case VOLKIT_LEVEL_RAID0:
            return n * s;
        case VOLKIT_LEVEL_RAID1:
            return n == 2 ? s : n == 4 ? 2 * s : 0;
        case VOLKIT_LEVEL_JBOD: {
            std::uint32_t sum = 0;
            for (std::uint32_t k = 0; k < n; ++k) sum += request->SegSize[k];
            return sum;
        }
        case VOLKIT_LEVEL_RAID3:
        case VOLKIT_LEVEL_RAID5:
            return n >= 3 ? (n - 1) * s : 0;
        case VOLKIT_LEVEL_CLONE:
            return s;
        case VOLKIT_LEVEL_RAID10:
            return n >= 4 ? (n / 2) * s : 0;
        default:
            return 0;
    }
}
