// The S.M.A.R.T. attribute block as people read it: names, raw values, the
// failing rule, and the export line.
#pragma once

#include <volkit.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace mervix {

using SmartBlock = std::array<SmartAttribute, VOLKIT_SMART_SLOTS>;
static_assert(sizeof(SmartBlock) == 360, "the block is 30 entries of 12 bytes");

// The fixed English name of an attribute id; "Vendor Specific" for ids
// without one.
const char* smartAttributeName(std::uint8_t id);

struct SmartRow {
    std::uint8_t id = 0;
    std::uint8_t value = 0;
    std::uint8_t worst = 0;
    std::uint8_t threshold = 0;
    std::uint64_t raw = 0;  // the six raw bytes, little-endian
    QString name;
    // The drive's own verdict: a threshold above 0 that the value or the
    // worst value has reached.
    bool failing = false;
};

// The rows of the non-empty entries (id not 0), in block order.
std::vector<SmartRow> smartRows(const SmartBlock& block);

// "id,name,value,threshold,worst", no blanks: the export's line of a row.
QByteArray smartExportLine(const SmartRow& row);

// The temperature of attribute 194 (its first raw byte) and "℃", for every
// such entry in order; empty when there is none.
QString smartTemperature(const SmartBlock& block);
// The same temperatures in degrees Celsius, in order.
std::vector<int> smartTemperatures(const SmartBlock& block);

}  // namespace mervix
