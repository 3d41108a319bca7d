// An in-memory drive for transport tests, with an optional scripted
// controller behind it and faults on demand.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/drive.h"

namespace volkit::test {

using Sector = std::vector<std::uint8_t>;

// A number of its own for every MemDisk, a copy included: no two disks are
// the same device.
struct MemDiskSerial {
    MemDiskSerial();
    MemDiskSerial(const MemDiskSerial&) : MemDiskSerial() {}
    MemDiskSerial& operator=(const MemDiskSerial&) { return *this; }
    std::uint64_t value;
};

struct MemDisk {
    std::uint64_t sectors = 1 << 16;       // device size
    std::map<std::uint64_t, Sector> data;  // absent sectors read as zero
    // Called after a whole-sector write lands; may replace what later reads see.
    std::function<void(std::uint64_t lba, Sector& stored)> onWrite;
    int reads = 0, writes = 0;
    std::vector<std::uint64_t> writtenLbas;
    bool failReads = false, failWrites = false;
    bool shortReads = false, shortWrites = false;
    int opens = 0, closes = 0;
    MemDiskSerial serial;

    Sector sector(std::uint64_t lba) const {
        auto it = data.find(lba);
        return it == data.end() ? Sector(512, 0) : it->second;
    }
};

class MemDrive final : public Drive {
public:
    explicit MemDrive(MemDisk& disk) : disk_(disk) { ++disk_.opens; }
    ~MemDrive() override { ++disk_.closes; }

    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        ++disk_.reads;
        if (off % 512 || n % 512) return fail(EINVAL);
        if (disk_.failReads || off / 512 + n / 512 > disk_.sectors) return fail(EIO);
        if (disk_.shortReads) return fail(EIO);  // a short transfer is a failure
        auto* out = static_cast<std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / 512; ++i) {
            Sector s = disk_.sector(off / 512 + i);
            std::memcpy(out + 512 * i, s.data(), 512);
        }
        lastError_ = 0;
        return true;
    }

    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        ++disk_.writes;
        if (off % 512 || n % 512) return fail(EINVAL);
        if (disk_.failWrites || disk_.shortWrites || off / 512 + n / 512 > disk_.sectors)
            return fail(EIO);
        const auto* in = static_cast<const std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / 512; ++i) {
            const std::uint64_t lba = off / 512 + i;
            Sector s(in + 512 * i, in + 512 * (i + 1));
            disk_.writtenLbas.push_back(lba);
            if (disk_.onWrite) disk_.onWrite(lba, s);
            disk_.data[lba] = s;
        }
        lastError_ = 0;
        return true;
    }

    int lastError() const override { return lastError_; }
    std::string identity() const override { return "mem/" + std::to_string(disk_.serial.value); }

private:
    bool fail(int error) {
        lastError_ = error;
        return false;
    }

    MemDisk& disk_;
    int lastError_ = 0;
};

// Puts MemDisks behind drive numbers for the life of the object.
class MemBackend final : public DriveBackend {
public:
    MemBackend() { setDriveBackend(this); }
    ~MemBackend() override { setDriveBackend(nullptr); }
    MemDisk& disk(int n) { return disks_[n]; }
    DrivePtr open(int n) override {
        auto it = disks_.find(n);
        if (it == disks_.end()) return nullptr;
        return std::make_unique<MemDrive>(it->second);
    }

private:
    std::map<int, MemDisk> disks_;
};

// A scrambled response sector as a controller would write it.
Sector makeResponse(std::uint32_t seq, std::uint8_t cls, std::uint8_t code, std::uint8_t status,
                    const std::vector<std::uint8_t>& payload = {});

// The plain request held in a scrambled request sector.
Sector unscramble(const Sector& s);

std::vector<std::uint8_t> fromHex(const std::string& hex);

}  // namespace volkit::test
