/*
 * Turns a drive's S.M.A.R.T. attribute block into display rows. A fixed switch names each
 * attribute id, smartRows skips empty slots, builds one integer from each entry's raw bytes and
 * applies the failing rule, and the export and temperature helpers read those rows or the block
 * itself. Nothing is cached; each call reads the block again.
 */
#include "smart_table.h"

namespace mervix {

// Several ids share a name (13 and 201, 191 and 221, 192 and 228, 193 and 225), so their cases are
// grouped. Any id not listed falls to "Vendor Specific". Id 0 is named here even though smartRows
// never asks for it.
const char* smartAttributeName(std::uint8_t id) {
    switch (id) {
        case 0:
            return "Invalid";
        case 1:
            return "Raw Read Error Rate";
        case 2:
            return "Throughput Performance";
        case 3:
            return "Spinup Time";
        case 4:
            return "Start/Stop Count";
        case 5:
            return "Reallocated Sector Count";
        case 6:
            return "Read Channel Margin";
        case 7:
            return "Seek Error Rate";
        case 8:
            return "Seek Timer Performance";
        case 9:
            return "Power-On Hours Count";
        case 10:
            return "Spinup Retry Count";
        case 11:
            return "Calibration Retry Count";
        case 12:
            return "Power Cycle Count";
        case 13:
        case 201:
            return "Soft Read Error Rate";
        case 191:
        case 221:
            return "G-Sense Error Rate";
        case 192:
        case 228:
            return "Power-Off Retract Count";
        case 193:
        case 225:
            return "Load/Unload Cycle Count";
        case 194:
            return "HDA Temperature";
        case 195:
            return "Hardware ECC Recovered";
        case 196:
            return "Reallocation Count";
        case 197:
            return "Current Pending Sector Count";
        case 198:
            return "Offline Scan Uncorrectable Count";
        case 199:
            return "UDMA CRC Error Rate";
        case 200:
            return "Write Error Rate";
        case 202:
            return "Data Address Mark Errors";
        case 203:
            return "Run Out Cancel";
        case 204:
            return "Soft ECC Correction";
        case 205:
            return "Thermal Asperity Rate(TAR)";
        case 206:
            return "Flying Height";
        case 207:
            return "Spin High Current";
        case 208:
            return "Spin Buzz";
        case 209:
            return "Offline Seek Performance";
        case 220:
            return "Disk Shift";
        case 222:
            return "Loaded Hours";
        case 223:
            return "Load/Unload Retry Count";
        case 224:
            return "Load Friction";
        case 226:
            return "Load-In Time";
        case 227:
            return "Torque Amplification Count";
        case 230:
            return "GMR Head Amplitude";
        case 231:
            return "Temperature";
        case 240:
            return "Head Flying Hours";
        case 250:
            return "Read Error Retry Rate";
        default:
            return "Vendor Specific";
    }
}

std::vector<SmartRow> smartRows(const SmartBlock& block) {
    std::vector<SmartRow> rows;
    for (const SmartAttribute& a : block) {
        // An id of 0 marks an unused slot, so rows keep block order with no blank entries.
        if (a.Id == 0) continue;
        SmartRow r;
        r.id = a.Id;
        r.value = a.Current;
        r.worst = a.Worst;
        r.threshold = a.Threshold;
        // Raw[5] is shifted in first so that Raw[0] ends up in the low byte. For example, Raw =
        // {0x10, 0x02, 0, 0, 0, 0} gives 0x0210 = 528. raw starts at 0, and six 8-bit shifts fill
        // only 48 of its 64 bits.
        for (int i = 5; i >= 0; --i) r.raw = (r.raw << 8) | a.Raw[i];
        r.name = QString::fromLatin1(smartAttributeName(a.Id));
        // A threshold of 0 turns the rule off. With Current 100, Worst 36 and Threshold 36, the
        // row is failing because the worst value has reached the threshold.
        r.failing = a.Threshold != 0 && (a.Current <= a.Threshold || a.Worst <= a.Threshold);
        rows.push_back(std::move(r));
    }
    return rows;
}

// The field order is value, threshold, worst, not the struct's order, and nothing is escaped. Id 5
// with 100, 36, 100 gives "5,Reallocated Sector Count,100,36,100".
QByteArray smartExportLine(const SmartRow& row) {
    return QByteArray::number(row.id) + ',' + row.name.toLatin1() + ',' +
           QByteArray::number(row.value) + ',' + QByteArray::number(row.threshold) + ',' +
           QByteArray::number(row.worst);
}

// Only Raw[0] is read; the higher raw bytes are ignored. Every entry with id 194 adds a value,
// duplicates included.
std::vector<int> smartTemperatures(const SmartBlock& block) {
    std::vector<int> degrees;
    for (const SmartAttribute& a : block)
        if (a.Id == 194) degrees.push_back(a.Raw[0]);
    return degrees;
}

QString smartTemperature(const SmartBlock& block) {
    QString text;
    // Readings are joined with no separator: entries of 40 and 42 give "40℃42℃". The result is
    // empty when there is none.
    for (int t : smartTemperatures(block)) text += QString::number(t) + QChar(0x2103);
    return text;
}

}  // namespace mervix
