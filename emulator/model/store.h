// Where the data sectors of presented drives live, keyed by the drive's key.
// Sectors never written read as zero.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "wire.h"

namespace emu {

class SectorStore {
   public:
    virtual ~SectorStore() = default;
    // False on an I/O failure of the store itself.
    virtual bool read(const std::string& key, std::uint64_t lba, wire::Sector& out) = 0;
    virtual bool write(const std::string& key, std::uint64_t lba, const wire::Sector& in) = 0;
};

class MemoryStore final : public SectorStore {
   public:
    bool read(const std::string& key, std::uint64_t lba, wire::Sector& out) override;
    bool write(const std::string& key, std::uint64_t lba, const wire::Sector& in) override;
    std::size_t sectorsHeld() const;

   private:
    std::map<std::string, std::map<std::uint64_t, wire::Sector>> data_;
};

}  // namespace emu
