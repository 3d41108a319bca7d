// In-process front end: puts enclosures' drives (and plain disks with no
// controller behind them) behind the library's drive numbers, and replaces
// the library's sleep with the emulator clock so that tests never wait.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "enclosure.h"
#include "platform/drive.h"
#include "wire.h"

namespace emu {

class EmuBackend final : public volkit::DriveBackend {
public:
    // Installs itself as the drive backend and the sleep hook; the
    // destructor restores both.
    EmuBackend();
    ~EmuBackend() override;
    EmuBackend(const EmuBackend&) = delete;
    EmuBackend& operator=(const EmuBackend&) = delete;

    // The enclosure's drives take the lowest free drive numbers from
    // firstDrive up, in the order the enclosure presents them (arrays, then
    // free disks). Not owned.
    void attach(Enclosure& enclosure, int firstDrive = 0);
    // A disk with no controller: it only stores sectors. Its number is fixed.
    void addPlainDisk(int n, std::uint64_t sectors = 1 << 20);

    // Maps drive numbers to what the enclosures present now. Called by the
    // library at the start of each discovery pass; tests may call it after
    // changing the layout by hand.
    void resolve() override;
    volkit::DrivePtr open(int n) override;

    // "raid0", "sata3", "plain" for a plain disk, or "" for no drive.
    std::string driveName(int n) const;
    // Milliseconds the library asked to sleep since construction.
    std::uint64_t sleptMs() const { return slept_; }
    // Counters of the transfers through the drives (for tests that check
    // that no sector was read, for example).
    std::uint64_t reads() const { return reads_; }
    std::uint64_t writes() const { return writes_; }

    struct PlainDisk {
        std::uint64_t sectors = 0;
        std::map<std::uint64_t, wire::Sector> data;
    };

private:
    struct Slot {
        Enclosure* enclosure = nullptr;
        std::size_t attachIndex = 0;  // which attach() it came from
        std::string drive;
    };
    // "emu/<instance>/": what this backend's drives' identities start with.
    std::string identityPrefix() const;
    friend class EmuDrive;
    friend class PlainDrive;

    std::vector<std::pair<Enclosure*, int>> attached_;
    std::map<int, std::unique_ptr<PlainDisk>> plain_;
    std::map<int, Slot> slots_;
    std::uint64_t slept_ = 0;
    std::uint64_t reads_ = 0, writes_ = 0;
    std::uint64_t instance_;
};

}  // namespace emu
