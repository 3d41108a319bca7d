// The controller's answers as the library decodes them. The library talks to
// the emulator's showcase enclosure through the in-process drive backend, and
// the input rewrites the answers on their way back: per answer, one byte
// says whether to keep it, set its status, patch a few payload bytes or
// replace the payload whole, and the bytes after it say with what. Every
// query runs, then the notification, event and firmware paths.
#include <cstdint>
#include <cstring>
#include <vector>

#include "emu_backend.h"
#include "enclosure.h"
#include "firmware.h"
#include "fuzz_input.h"
#include "records/tables.h"
#include "scenario.h"
#include "transport/transport.h"
#include "volkit.h"

namespace {

void tamper(fuzz::Input& in, emu::Answer& a) {
    if (in.empty()) return;  // the rest of the conversation is left true
    switch (in.byte() % 5) {
        case 0:
            break;
        case 1:
            a.status = in.byte();
            break;
        case 2: {  // a few bytes somewhere in the payload
            const std::size_t at = in.u16() % 512;
            const auto b = in.bytes(in.byte() % 16 + 1);
            if (b.empty()) break;
            if (a.payload.size() < at + b.size()) a.payload.resize(at + b.size());
            std::memcpy(a.payload.data() + at, b.data(), b.size());
            break;
        }
        case 3: {  // a payload of another length
            const auto b = in.bytes(in.u16() % 513);
            a.payload.assign(b.begin(), b.end());
            break;
        }
        default:  // the answer a command that writes nothing back would give
            a.reply = in.byte() & 1;
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t paths = in.byte();
    volkit::resetTables();
    volkit::g_SeqId = 1;
    volkit::VendorID = volkit::kDefaultVendorID;
    emu::Enclosure enc;
    emu::scenario::showcase(enc);
    enc.tamperAnswers([&](std::uint8_t, std::uint8_t, emu::Answer& a) { tamper(in, a); });
    emu::EmuBackend backend;
    backend.attach(enc);

    CtrlInfo table[8] = {};
    const std::uint8_t found = _InitAllController_(table);
    for (std::uint8_t c = 0; c < found && c < 8; ++c) {
        CtrlInfo info{};
        _GetControllerInfo_(c, &info);
        std::uint8_t ports[5] = {}, free30[30] = {};
        _GetAvailableDisks_(&info, ports);
        _GetAvailableRaids_(&info, ports);
        _GetAvailableFreeDisks_(&info, 0, free30);
        for (std::uint8_t p = 0; p < 5; ++p) {
            SataEntry sata{};
            _GetSataPortInfo_(c, p, &sata);
            RaidEntry raid{};
            _GetRaidPortInfo_(c, p, &raid);
            SmartAttribute smart[30] = {};
            _GetDiskSmartInfo_(c, p, smart);
            _GetRaidRebuildingPercentage_(c, p);
        }
        FirmwareInfo fw{};
        _GetFirmwareInfo_(c, &fw);
        HwMonitorInfo monitor{};
        _GetHwMonitorInfo_(c, &monitor);
        AesKeyInfo key{};
        _ReadAESKeyInfo_(c, &key);

        // Notification and events: something happens, then the library asks.
        enc.unplug(1);  // a member: the array degrades, the drives stay
        enc.pressButton();
        NotifyEvent event{};
        _GetNotificationFlag_(c, &event, &monitor);
        std::uint8_t notify[2] = {static_cast<std::uint8_t>(event.Code), 0};
        EventInfo events[8] = {};
        std::uint8_t count = 0;
        _ControllerEvent_(c, &info, notify, events, &count);
        _GetControllerInfo_(c, &info);

        if (paths & 1) {  // the firmware path: a small image, both banks
            emu::FirmwareImageRecipe recipe;
            recipe.length = 4096;
            std::vector<std::uint8_t> image = emu::buildFirmwareImage(recipe);
            _FirmwareUpdate_(c, 1 + (paths >> 1 & 1), static_cast<std::uint32_t>(image.size()),
                             image.data());
            _FirmwareUpdatePercentage_(c);
        }
    }
    volkit::resetTables();
    return 0;
}
