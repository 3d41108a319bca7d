// Settings of the library itself: the vendor word it speaks with and the
// request for a full rescan.
#include "records/tables.h"
#include "transport/transport.h"
#include "volkit.h"

using namespace volkit;

extern "C" VOLKIT_API uint32_t _SetVendorID_(uint32_t vendorId) {
    VendorID = vendorId;
    return vendorId;
}

extern "C" VOLKIT_API int _SetNotifyFlag_(int32_t value) {
    g_RescanRequest = static_cast<std::uint32_t>(value);
    return 1;
}
