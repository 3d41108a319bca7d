// One wrapper per command of the controller's command table. Each sends its
// command in the conversation with a zeroed 512-byte response buffer and
// copies the payload bytes the command defines to the caller. Results: 1 when
// the exchange succeeded, else 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/conversation.h"
#include "wire/array_summary_layout.h"
#include "wire/ata_block_layout.h"
#include "wire/chip_info_layout.h"
#include "wire/config_table_layout.h"
#include "wire/disk_record_layout.h"
#include "wire/flash_block_layout.h"
#include "wire/light_table_layout.h"
#include "wire/port_setting_layout.h"
#include "wire/raid_port_layout.h"
#include "wire/sata_port_layout.h"

namespace volkit {

inline constexpr std::size_t kChipInfoSize = chipinfo::kSize;
inline constexpr std::size_t kDiskRecordSize = diskrec::kSize;
inline constexpr std::size_t kAllSataInfoSize = 5 * kDiskRecordSize;
inline constexpr std::size_t kSataPortRecordSize = sataport::kSize;
inline constexpr std::size_t kArraySummarySize = arraysum::kSize;
inline constexpr std::size_t kAllRaidInfoSize = 5 * kArraySummarySize;
inline constexpr std::size_t kRaidPortRecordSize = raidport::kSize;
// The configuration table, flash and ATA blocks: one buffer size for the three.
inline constexpr std::size_t kBlockSize = cfgtable::kSize;
static_assert(flashblock::kSize == kBlockSize && atablock::kSize == kBlockSize);
inline constexpr std::size_t kPortSettingSize = portsetting::kSize;
inline constexpr std::size_t kLightTableSize = lighttable::kSize;
inline constexpr std::size_t kKeyRecordSize = 64;
inline constexpr std::size_t kNotifyFlagsSize = chipinfo::kNotifySize;

int getChipInfo(const Conversation& c, std::uint8_t (&chipInfo)[kChipInfoSize]);
int setChipFeat(const Conversation& c, std::uint16_t chipId);
int clearNotifyFlag(const Conversation& c, const std::uint8_t (&flags)[kNotifyFlagsSize]);
// data is sent and replaced by the byte the controller returns.
int accessChipRegister(const Conversation& c, std::uint8_t operation, std::uint8_t& data,
                       std::uint16_t reg);
int getFirmwareFlag(const Conversation& c, std::uint8_t& flag);
int setAlarmMute(const Conversation& c);
int getAllSataInfo(const Conversation& c, std::uint8_t (&disks)[kAllSataInfoSize]);
int getSataPortInfo(const Conversation& c, std::uint8_t port,
                    std::uint8_t (&record)[kSataPortRecordSize]);
// block is sent and replaced by the controller's answer.
int getDiskSmart(const Conversation& c, const std::uint8_t (&selector)[4],
                 std::uint8_t (&block)[kBlockSize]);
int setRaidName(const Conversation& c, std::uint8_t sataNamePort, std::uint8_t sataNamePage,
                const std::uint8_t (&name)[32]);
// table is sent and replaced by the controller's answer.
int identifyDisk(const Conversation& c, std::uint8_t (&table)[kLightTableSize]);
int getAllRaidInfo(const Conversation& c, std::uint8_t (&arrays)[kAllRaidInfoSize]);
int getRaidPortInfo(const Conversation& c, std::uint8_t port,
                    std::uint8_t (&record)[kRaidPortRecordSize]);
// Sent without an answer; applyFlag 1 asks the controller to keep the arrays
// the table does not name (byte 12 of the request).
int setRaidConfig(const Conversation& c, const std::uint8_t (&table)[kBlockSize],
                  std::uint8_t applyFlag);
int setRaidPortSetting(const Conversation& c, const std::uint8_t (&block)[kPortSettingSize]);
// block is sent and replaced by the controller's answer.
int flashAccess(const Conversation& c, std::uint8_t (&block)[kBlockSize]);
// direction 0 reads, 1 writes; record is sent and replaced by the answer.
int accessKeyArea(const Conversation& c, std::uint8_t direction, std::uint8_t offset,
                  std::uint8_t (&record)[kKeyRecordSize]);

}  // namespace volkit
