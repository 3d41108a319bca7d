// Data sectors of the presented drives in sparse image files, one per drive
// key, in the state folder. Unwritten sectors read as zero.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "fd.h"
#include "store.h"

namespace emu {

class FileStore final : public SectorStore {
   public:
    explicit FileStore(std::string dir);
    bool read(const std::string& key, std::uint64_t lba, wire::Sector& out) override;
    bool write(const std::string& key, std::uint64_t lba, const wire::Sector& in) override;

   private:
    int fileFor(const std::string& key);

    std::string dir_;
    std::mutex mu_;
    std::map<std::string, Fd> files_;
};

}  // namespace emu
