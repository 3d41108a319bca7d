// The controller table as the program keeps it: the 8 records that one
// discovery pass returns, and the immutable snapshot that readers share.
#pragma once

#include <volkit.h>

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mervix {

using ControllerTable = std::array<CtrlInfo, VOLKIT_MAX_CONTROLLERS>;
static_assert(sizeof(ControllerTable) == 16632, "the table is compared as 16632 bytes");

// One accepted state of the enclosures. Never changed once published: a
// reader holds it as long as it likes and always sees one whole table.
struct Snapshot {
    ControllerTable table{};
    int deviceCount = 0;           // records 0 to deviceCount - 1 are used
    std::uint64_t generation = 0;  // raised by one with every published table
};
using SnapshotPtr = std::shared_ptr<const Snapshot>;

inline bool sameBytes(const ControllerTable& a, const ControllerTable& b) {
    return std::memcmp(a.data(), b.data(), sizeof(ControllerTable)) == 0;
}

// A text field of a record as it is shown and logged: NUL-terminated
// single-byte text, read no further than the field even when the controller
// left no NUL in it, without the blanks that pad ATA identify texts to
// their field.
template <std::size_t N>
QString recordText(const char (&field)[N]) {
    qsizetype n = static_cast<qsizetype>(strnlen(field, N));
    while (n > 0 && field[n - 1] == ' ') --n;
    return QString::fromLatin1(field, n);
}

// True when two text fields hold the same NUL-terminated text.
template <std::size_t N, std::size_t M>
bool sameRecordText(const char (&a)[N], const char (&b)[M]) {
    const std::size_t la = strnlen(a, N), lb = strnlen(b, M);
    return la == lb && std::memcmp(a, b, la) == 0;
}

}  // namespace mervix
