// The controller's side of every command: parameters read from where the
// host places them, answers built from the state.
#include <algorithm>

#include "bytes.h"
#include "model.h"
#include "smart.h"
#include "wire/ata_block_layout.h"
#include "wire/config_table_layout.h"
#include "wire/light_table_layout.h"
#include "wire/port_setting_layout.h"

namespace emu {
namespace {

namespace ab = volkit::atablock;
namespace lt = volkit::lighttable;
namespace ps = volkit::portsetting;
// raidCommand copies kPasswordSize bytes straight into Array::password, so the two sizes must
// match.
static_assert(ps::kPasswordSize == std::tuple_size_v<decltype(Array::password)>);

// Reads and writes of this address go to chip.bootBank instead of the generic register map.
constexpr std::uint16_t kBootBankRegister = 0xFCD7;
constexpr std::uint8_t kRegisterRead = 0;
constexpr std::uint8_t kRegisterWrite = 1;

// The answer carries a status and an empty payload.
Answer refuse(std::uint8_t status = kStatusBadParameter) { return Answer{true, status, {}}; }

template <std::size_t N>
Answer with(const std::array<std::uint8_t, N>& payload) {
    return Answer{true, 0, std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

Answer with(std::vector<std::uint8_t> payload) { return Answer{true, 0, std::move(payload)}; }

// The records of every port, one after the other.
template <class F>
std::vector<std::uint8_t> forEachPort(int ports, F record) {
    std::vector<std::uint8_t> out;
    for (int p = 0; p < ports; ++p) {
        const auto rec = record(p);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

}  // namespace

// Dispatches on the request class; any other class is refused.
Answer Model::handle(const wire::Request& r) {
    switch (r.cls) {
        case 1:
            return chipCommand(r);
        case 2:
            return sataCommand(r);
        case 3:
            return raidCommand(r);
        case 4:
            return flashCommand(r);
        default:
            return refuse();
    }
}

Answer Model::chipCommand(const wire::Request& r) {
    Chip& c = state.chip;
    switch (r.code) {
        case 1:
            return with(chipInfo());
        case 2:
            c.chipId = bytes::get16(r.plain, 12);
            return with({});
        case 3: {
            // Each byte of the flag field clears the bits it sets in the matching notify byte.
            // Example: notify 0x05 with flag 0x04 leaves 0x01.
            const auto flags = r.at(16, 10);
            for (std::size_t i = 0; i < c.notify.size(); ++i)
                c.notify[i] = static_cast<std::uint8_t>(c.notify[i] & ~flags[i]);
            return with({});
        }
        // A write is applied first and the answer always reads the register back, so a write
        // echoes what was stored. Registers never written read 0.
        case 4: {
            const std::uint8_t op = r.plain[12];
            const std::uint8_t data = r.plain[13];
            const std::uint16_t reg = bytes::get16(r.plain, 14);
            if (op == kRegisterWrite) {
                if (reg == kBootBankRegister) {
                    // The boot bank accepts only 0 or 1, and a change re-derives the firmware
                    // identity.
                    if (data > 1) return refuse();
                    c.bootBank = data;
                    refreshFirmwareIdentity();
                } else {
                    c.registers[reg] = data;
                }
            } else if (op != kRegisterRead) {
                return refuse();
            }
            std::uint8_t value = 0;
            if (reg == kBootBankRegister) {
                value = c.bootBank;
            } else if (auto it = c.registers.find(reg); it != c.registers.end()) {
                value = it->second;
            }
            // The answer holds the operation, the value, and the register address low byte first.
            return with(
                {op, value, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(reg >> 8)});
        }
        case 5:
            return with({c.firmwareFlag});
        case 6:
            c.buzzerMuted = r.plain[12] != 0;
            return with({});
        default:
            return refuse();
    }
}

Answer Model::sataCommand(const wire::Request& r) {
    switch (r.code) {
        case 1:
            return with(forEachPort(kSataPorts, [this](int p) { return diskRecord(p); }));
        case 2: {
            const std::uint8_t port = r.plain[12];
            if (port >= kSataPorts) return refuse();
            return with(sataPortRecord(port));
        }
        case 3: {
            // ATA pass-through: only the S.M.A.R.T. reads of data and thresholds.
            const std::uint8_t port = r.plain[12];
            const auto block = r.at(16, ab::kSize);
            const std::uint16_t feature = bytes::get16(block, ab::kFeature);
            // The form of the request is checked before the disk, so a malformed request gets bad
            // parameter even on an empty port.
            if (port >= kSataPorts || r.plain[13] != 2 || r.plain[15] != 0xE0) return refuse();
            if (bytes::get8(block, ab::kCommand) != ab::smart::kCommand ||
                bytes::get16(block, ab::kLbaMid) != ab::smart::kLbaMid ||
                bytes::get16(block, ab::kLbaHigh) != ab::smart::kLbaHigh ||
                (feature != ab::smart::kReadData && feature != ab::smart::kReadThresholds))
                return refuse();
            const auto& d = state.ports[port];
            if (!d) return refuse(kStatusNoDisk);
            const auto sector = feature == ab::smart::kReadData ? smartDataSector(d->smart)
                                                                : smartThresholdSector(d->smart);
            // The answer echoes the request block, with its data area overwritten from the chosen
            // sector.
            std::vector<std::uint8_t> out(block.begin(), block.end());
            std::copy_n(sector.begin(), ab::kDataSize, out.begin() + ab::kData);
            return with(std::move(out));
        }
        case 4: {
            const std::uint8_t port = r.plain[12];
            const std::uint8_t page = r.plain[13];
            if (port >= kSataPorts || page > 1) return refuse();
            // Trailing blanks are trimmed. The name stays keyed by port and page until applyConfig
            // succeeds and clears all pending names.
            std::string name = bytes::getText(r.plain, 16, 32);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            pendingNames_[{port, page}] = name.substr(0, 40);
            return with({});
        }
        case 6: {
            const auto in = r.at(16, lt::kSize);
            std::vector<std::uint8_t> table(in.begin(), in.end());
            // Only entries marked kSelected take a new mode. The answer then carries every current
            // mode, so the host sees the full state.
            for (std::size_t i = 0; i < state.chip.lights.size(); ++i)
                if (table[lt::kSelect + i] == lt::kSelected)
                    state.chip.lights[i] = table[lt::kModes + i];
            std::copy(state.chip.lights.begin(), state.chip.lights.end(),
                      table.begin() + lt::kModes);
            return with(std::move(table));
        }
        default:
            return refuse();
    }
}

Answer Model::raidCommand(const wire::Request& r) {
    switch (r.code) {
        case 1:
            return with(forEachPort(kRaidPorts, [this](int a) { return arraySummary(a); }));
        case 2: {
            const std::uint8_t port = r.plain[12];
            if (port >= kRaidPorts) return refuse();
            return with(raidPortRecord(port));
        }
        case 4:
            // No answer either way: the host sees the outcome in later status reads.
            applyConfig(r.at(16, volkit::cfgtable::kSize), r.plain[12]);
            return Answer{false, 0, {}};
        case 6: {
            const auto s = r.at(12, ps::kSize);
            const std::uint8_t port = s[ps::kRaidPort];
            const std::uint8_t what = s[ps::kCode];
            // Refused when the port has no array, the code is zero, or any bit outside kAll is
            // set.
            if (port >= kRaidPorts || !state.arrays[port] || what == 0 || (what & ~ps::code::kAll))
                return refuse();
            Array& a = *state.arrays[port];
            if (what & ps::code::kModelName) {
                std::string name = bytes::getText(s, ps::kModel, ps::kModelSize);
                // An empty model name keeps the old name, while the second name is always
                // replaced.
                if (!name.empty()) a.name = name;
                a.secondName = bytes::getText(s, ps::kSecondName, ps::kSecondNameSize);
            }
            if (what & ps::code::kPassword)
                std::copy_n(s.begin() + ps::kPassword, ps::kPasswordSize, a.password.begin());
            if (what & ps::code::kRebuildPriority)
                a.priorityBits =
                    static_cast<std::uint8_t>(bytes::get16(s, ps::kRebuildPriority) >> 8);
            if (what & ps::code::kStandbyTimer) a.standbyTimer = bytes::get16(s, ps::kStandbyTimer);
            setNotify(kNotifyRaidUpdated, static_cast<std::uint8_t>(1u << port));
            return with({});
        }
        default:
            return refuse();
    }
}

Answer Model::flashCommand(const wire::Request& r) {
    switch (r.code) {
        case 1: {
            // The block is zero-padded to kFlashBlockSize, and the answer returns it as
            // flash.access leaves it. The bank count comes from the chip's flash mode bits.
            std::array<std::uint8_t, kFlashBlockSize> block{};
            const auto in = r.at(16, kFlashBlockSize);
            std::copy(in.begin(), in.end(), block.begin());
            const int banks = (state.chip.flashModeBits & volkit::chipinfo::kFlashTwoBanks) ? 2 : 1;
            if (!state.flash.access(block, banks)) return refuse();
            refreshFirmwareIdentity();
            return with(block);
        }
        case 4: {
            const std::uint8_t dir = r.plain[12];
            const std::uint8_t off = r.plain[15];
            if (dir > 1 || r.plain[13] != 1 || r.plain[14] != 0x7D || off + 64 > 128)
                return refuse();
            auto& area = state.chip.keyArea;
            // Direction 0 only reads; direction 1 writes 64 bytes and then reads the same window
            // back. The offset check keeps the window inside the 128-byte area.
            if (dir == 1) {
                const auto data = r.at(16, 64);
                std::copy(data.begin(), data.end(), area.begin() + off);
            }
            return with(std::vector<std::uint8_t>(area.begin() + off, area.begin() + off + 64));
        }
        default:
            return refuse();
    }
}

}  // namespace emu
