#include "skin_data.h"

// The ZIP of mervix/skin, packed at build time, placed in read-only data.
__asm__(
    ".pushsection .rodata.mervix_skin,\"a\",@progbits\n"
    ".balign 16\n"
    ".hidden mervix_skin_begin\n"
    "mervix_skin_begin:\n"
    ".incbin \"" MERVIX_SKIN_ZIP
    "\"\n"
    ".hidden mervix_skin_end\n"
    "mervix_skin_end:\n"
    ".popsection\n");

extern "C" const char mervix_skin_begin[];
extern "C" const char mervix_skin_end[];

namespace mervix {

QByteArray builtInSkin() {
    return QByteArray::fromRawData(mervix_skin_begin,
                                   static_cast<qsizetype>(mervix_skin_end - mervix_skin_begin));
}

}  // namespace mervix
