/*
 * Fills an ApiTable with the addresses of the statically linked library functions, one per API
 * slot.
 */
#include "inproc_api.h"

namespace mervix::testing {

ApiTable inProcessTable() {
    ApiTable table;
#define MERVIX_BIND_STATIC(name) table.name = &_##name##_;
    MERVIX_API_SLOTS(MERVIX_BIND_STATIC)
#undef MERVIX_BIND_STATIC
    return table;
}

}  // namespace mervix::testing
