/*
 * Encodes each controller command as a class byte, a code byte and its parameter bytes, and runs
 * it as one exchange through the Conversation. Every wrapper builds a temporary Command, appends
 * parameters in wire order and calls run. run turns invoke's -1 into 0 and copies the leading
 * bytes of the 512-byte response to the caller.
 */
#include "transport/commands.h"

#include <cstring>
#include <initializer_list>

#include "transport/transport.h"

namespace volkit {
namespace {

// Builds class, code and the parameter pieces into one command string, runs
// the exchange and, on success, copies `want` payload bytes to out.
class Command {
public:
    Command(std::uint8_t cls, std::uint8_t code) {
        bytes_[0] = cls;
        bytes_[1] = code;
    }
    Command& add(const std::uint8_t* p, std::size_t n) {
        std::memcpy(bytes_ + len_, p, n);
        len_ += n;
        return *this;
    }
    Command& add(std::initializer_list<std::uint8_t> bs) {
        for (std::uint8_t b : bs) bytes_[len_++] = b;
        return *this;
    }
    // want counts bytes from the start of the 512-byte response, so it is at most kSector; zeroed
    // and configFlag go to invoke unchanged.
    int run(const Conversation& c, std::uint8_t* out = nullptr, std::size_t want = 0,
            std::size_t zeroed = kSector, std::uint8_t configFlag = 0) {
        std::uint8_t response[kSector] = {};
        if (c.invoke(bytes_, len_, response, zeroed, configFlag) == -1) return 0;
        // Nothing is copied when out is null or want is 0, as for commands that only send.
        if (out && want) std::memcpy(out, response, want);
        return 1;
    }

private:
    // The buffer holds two header bytes plus room for a full sector of parameters, and len_ starts
    // past the header.
    std::uint8_t bytes_[2 + kSector] = {};
    std::size_t len_ = 2;
};

}  // namespace

int getChipInfo(const Conversation& c, std::uint8_t (&chipInfo)[kChipInfoSize]) {
    return Command(1, 1).run(c, chipInfo, kChipInfoSize);
}

// The chip id goes low byte first. This is the one command that passes 480 instead of kSector to
// invoke.
int setChipFeat(const Conversation& c, std::uint16_t chipId) {
    return Command(1, 2)
        .add({static_cast<std::uint8_t>(chipId), static_cast<std::uint8_t>(chipId >> 8)})
        .run(c, nullptr, 0, 480);
}

int clearNotifyFlag(const Conversation& c, const std::uint8_t (&flags)[kNotifyFlagsSize]) {
    return Command(1, 3).add(flags, kNotifyFlagsSize).run(c);
}

int accessChipRegister(const Conversation& c, std::uint8_t operation, std::uint8_t& data,
                       std::uint16_t reg) {
    std::uint8_t answer[2] = {};
    // Parameters are the operation, the byte to send, then the register's low and high bytes: reg
    // 0x1234 is sent as 0x34, 0x12.
    const int ok = Command(1, 4)
                       .add({operation, data, static_cast<std::uint8_t>(reg),
                             static_cast<std::uint8_t>(reg >> 8)})
                       .run(c, answer, 2);
    // Only the answer's second byte is kept; on failure data keeps the byte that was sent.
    if (ok) data = answer[1];
    return ok;
}

int getFirmwareFlag(const Conversation& c, std::uint8_t& flag) {
    return Command(1, 5).run(c, &flag, 1);
}

int setAlarmMute(const Conversation& c) { return Command(1, 6).run(c); }

int getAllSataInfo(const Conversation& c, std::uint8_t (&disks)[kAllSataInfoSize]) {
    return Command(2, 1).run(c, disks, kAllSataInfoSize);
}

int getSataPortInfo(const Conversation& c, std::uint8_t port,
                    std::uint8_t (&record)[kSataPortRecordSize]) {
    return Command(2, 2).add({port}).run(c, record, kSataPortRecordSize);
}

int getDiskSmart(const Conversation& c, const std::uint8_t (&selector)[4],
                 std::uint8_t (&block)[kBlockSize]) {
    // The selector precedes the block, and the same block receives the answer, so a failed
    // exchange leaves it as sent.
    return Command(2, 3).add(selector, 4).add(block, kBlockSize).run(c, block, kBlockSize);
}

int setRaidName(const Conversation& c, std::uint8_t sataNamePort, std::uint8_t sataNamePage,
                const std::uint8_t (&name)[32]) {
    return Command(2, 4).add({sataNamePort, sataNamePage}).add(name, 32).run(c);
}

int identifyDisk(const Conversation& c, std::uint8_t (&table)[kLightTableSize]) {
    return Command(2, 6).add(table, kLightTableSize).run(c, table, kLightTableSize);
}

int getAllRaidInfo(const Conversation& c, std::uint8_t (&arrays)[kAllRaidInfoSize]) {
    return Command(3, 1).run(c, arrays, kAllRaidInfoSize);
}

int getRaidPortInfo(const Conversation& c, std::uint8_t port,
                    std::uint8_t (&record)[kRaidPortRecordSize]) {
    return Command(3, 2).add({port}).run(c, record, kRaidPortRecordSize);
}

int setRaidConfig(const Conversation& c, const std::uint8_t (&table)[kBlockSize],
                  std::uint8_t applyFlag) {
    // applyFlag travels through run's configFlag to invoke, with the full sector as the zeroed
    // size.
    return Command(3, 4).add(table, kBlockSize).run(c, nullptr, 0, kSector, applyFlag);
}

int setRaidPortSetting(const Conversation& c, const std::uint8_t (&block)[kPortSettingSize]) {
    return Command(3, 6).add(block, kPortSettingSize).run(c);
}

int flashAccess(const Conversation& c, std::uint8_t (&block)[kBlockSize]) {
    return Command(4, 1).add(block, kBlockSize).run(c, block, kBlockSize);
}

int accessKeyArea(const Conversation& c, std::uint8_t direction, std::uint8_t offset,
                  std::uint8_t (&record)[kKeyRecordSize]) {
    // direction, two fixed bytes and offset precede the record, which is then replaced by the
    // first kKeyRecordSize bytes of the answer.
    return Command(4, 4)
        .add({direction, 1, 0x7D, offset})
        .add(record, kKeyRecordSize)
        .run(c, record, kKeyRecordSize);
}

}  // namespace volkit
