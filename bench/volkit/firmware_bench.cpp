// A firmware update of a 256 KiB image in mode 2 on the emulated controller:
// exchanges, and the time the library spends outside the waits the update
// prescribes (status polls, attempt pauses), beside the total. The waits run
// on the emulator's clock, so the measured wall time is the library's own
// work (with the emulated controller's, which makes the figure an upper
// bound).
#include <chrono>
#include <cstdio>
#include <vector>

#include "emu_backend.h"
#include "enclosure.h"
#include "firmware.h"
#include "records/tables.h"
#include "scenario.h"
#include "volkit.h"

int main() {
    emu::EmuBackend backend;
    emu::Enclosure enc;
    emu::scenario::disks(enc, {1, 1});
    emu::scenario::array(enc, emu::kRaid1, {0, 1});
    backend.attach(enc, 0);
    CtrlInfo table[8];
    if (_InitAllController_(table) != 1) {
        std::fprintf(stderr, "no controller\n");
        return 1;
    }
    emu::FirmwareImageRecipe want;
    want.length = 256 * 1024;
    std::vector<std::uint8_t> image = emu::buildFirmwareImage(want);

    const std::uint64_t writes0 = backend.writes(), reads0 = backend.reads();
    const std::uint64_t slept0 = backend.sleptMs();
    const auto t0 = std::chrono::steady_clock::now();
    const int result =
        _FirmwareUpdate_(0, 2, static_cast<std::uint32_t>(image.size()), image.data());
    const auto t1 = std::chrono::steady_clock::now();
    if (result != 0) {
        std::fprintf(stderr, "update failed: %d\n", result);
        return 1;
    }
    const double workMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double waitMs = static_cast<double>(backend.sleptMs() - slept0);
    const double totalMs = workMs + waitMs;
    std::printf("image                 %zu bytes, mode 2 (two banks)\n", image.size());
    std::printf("exchanges             %llu (sector writes %llu, reads %llu)\n",
                static_cast<unsigned long long>(backend.writes() - writes0),
                static_cast<unsigned long long>(backend.writes() - writes0),
                static_cast<unsigned long long>(backend.reads() - reads0));
    std::printf("prescribed waits      %.0f ms (emulator clock)\n", waitMs);
    std::printf("library outside waits %.1f ms\n", workMs);
    std::printf("total                 %.1f ms\n", totalMs);
    std::printf("ratio                 %.4f %% (target under 1 %%)\n", 100.0 * workMs / totalMs);
    return 100.0 * workMs / totalMs < 1.0 ? 0 : 2;
}
