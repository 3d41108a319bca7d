/*
 * Holds written sectors in memory, keyed first by drive key and then by LBA; reads and writes here
 * always report success.
 */
#include "store.h"

namespace emu {

bool MemoryStore::read(const std::string& key, std::uint64_t lba, wire::Sector& out) {
    // Cleared first, so a miss leaves zeros instead of the caller's old contents.
    out.fill(0);
    if (auto d = data_.find(key); d != data_.end())
        if (auto s = d->second.find(lba); s != d->second.end()) out = s->second;
    return true;
}

bool MemoryStore::write(const std::string& key, std::uint64_t lba, const wire::Sector& in) {
    data_[key][lba] = in;
    return true;
}

std::size_t MemoryStore::sectorsHeld() const {
    std::size_t n = 0;
    for (const auto& [k, m] : data_) n += m.size();
    return n;
}

}  // namespace emu
