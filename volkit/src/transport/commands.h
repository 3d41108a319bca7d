// One wrapper per command of the controller's command table. Each sends its
// command through invokeCommand with a zeroed 512-byte response buffer and
// copies the payload bytes the command defines to the caller. Results: 1 when
// the exchange succeeded, else 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"

namespace volkit {

inline constexpr std::size_t kChipInfoSize = 500;
inline constexpr std::size_t kDiskRecordSize = 80;
inline constexpr std::size_t kAllSataInfoSize = 5 * kDiskRecordSize;
inline constexpr std::size_t kSataPortRecordSize = 388;
inline constexpr std::size_t kArraySummarySize = 96;
inline constexpr std::size_t kAllRaidInfoSize = 5 * kArraySummarySize;
inline constexpr std::size_t kRaidPortRecordSize = 420;
inline constexpr std::size_t kBlockSize = 480;  // configuration table, flash and ATA blocks
inline constexpr std::size_t kPortSettingSize = 80;
inline constexpr std::size_t kLightTableSize = 64;
inline constexpr std::size_t kKeyRecordSize = 64;
inline constexpr std::size_t kNotifyFlagsSize = 10;

int getChipInfo(Drive& d, std::uint32_t lba, std::uint32_t seq,
                std::uint8_t (&chipInfo)[kChipInfoSize]);
int setChipFeat(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint16_t chipId);
int clearNotifyFlag(Drive& d, std::uint32_t lba, std::uint32_t seq,
                    const std::uint8_t (&flags)[kNotifyFlagsSize]);
// data is sent and replaced by the byte the controller returns.
int accessChipRegister(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint8_t operation,
                       std::uint8_t& data, std::uint16_t reg);
int getFirmwareFlag(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint8_t& flag);
int setAlarmMute(Drive& d, std::uint32_t lba, std::uint32_t seq);
int getAllSataInfo(Drive& d, std::uint32_t lba, std::uint32_t seq,
                   std::uint8_t (&disks)[kAllSataInfoSize]);
int getSataPortInfo(Drive& d, std::uint32_t lba, std::uint8_t port, std::uint32_t seq,
                    std::uint8_t (&record)[kSataPortRecordSize]);
// block is sent and replaced by the controller's answer.
int getDiskSmart(Drive& d, std::uint32_t lba, std::uint32_t seq, const std::uint8_t (&selector)[4],
                 std::uint8_t (&block)[kBlockSize]);
int setRaidName(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint8_t sataNamePort,
                std::uint8_t sataNamePage, const std::uint8_t (&name)[32]);
// table is sent and replaced by the controller's answer.
int identifyDisk(Drive& d, std::uint32_t lba, std::uint32_t seq,
                 std::uint8_t (&table)[kLightTableSize]);
int getAllRaidInfo(Drive& d, std::uint32_t lba, std::uint32_t seq,
                   std::uint8_t (&arrays)[kAllRaidInfoSize]);
int getRaidPortInfo(Drive& d, std::uint32_t lba, std::uint8_t port, std::uint32_t seq,
                    std::uint8_t (&record)[kRaidPortRecordSize]);
// Sent without an answer; g_ConfigFlag decides byte 12 of the request.
int setRaidConfig(Drive& d, std::uint32_t lba, std::uint32_t seq,
                  const std::uint8_t (&table)[kBlockSize]);
int setRaidPortSetting(Drive& d, std::uint32_t lba, std::uint32_t seq,
                       const std::uint8_t (&block)[kPortSettingSize]);
// block is sent and replaced by the controller's answer.
int flashAccess(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint8_t (&block)[kBlockSize]);
// direction 0 reads, 1 writes; record is sent and replaced by the answer.
int accessKeyArea(Drive& d, std::uint32_t lba, std::uint32_t seq, std::uint8_t direction,
                  std::uint8_t offset, std::uint8_t (&record)[kKeyRecordSize]);

}  // namespace volkit
