// The skin archive built into the program.
#pragma once

#include <QByteArray>

namespace mervix {

// The archive's bytes, not copied.
QByteArray builtInSkin();

}  // namespace mervix
