// Binding of the controller access library: its 32 exports in a table of
// entry points, and the one lock every call through the table is made under.
#pragma once

#include <volkit.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace mervix {

// The exports in slot order; each is bound by the symbol "_" name "_".
#define MERVIX_API_SLOTS(X)        \
    X(InitAllController)           \
    X(GetControllerInfo)           \
    X(GetSataPortInfo)             \
    X(GetRaidPortInfo)             \
    X(GetAvailableDisks)           \
    X(GetAvailableRaids)           \
    X(GetAvailableFreeDisks)       \
    X(GetFirmwareInfo)             \
    X(ConfigRaid)                  \
    X(CalculateRaidSize)           \
    X(GetDiskSmartInfo)            \
    X(GetRaidRebuildingPercentage) \
    X(FirmwareUpdate)              \
    X(FirmwareUpdatePercentage)    \
    X(GetNotificationFlag)         \
    X(ControllerEvent)             \
    X(SetSpareDisk)                \
    X(SetVendorID)                 \
    X(ModifyRaidModelName)         \
    X(ModifyRaidPassword)          \
    X(GetHwMonitorInfo)            \
    X(SetNotifyFlag)               \
    X(RebootSystem)                \
    X(SetAlarmMute)                \
    X(IdentifyDisk)                \
    X(SetRebuildPriority)          \
    X(SetStandbyTimer)             \
    X(IsFirmwareInfoMatched)       \
    X(ReadAESKeyInfo)              \
    X(WriteAESKeyInfo)             \
    X(ControllerSerialNum2Id)      \
    X(ShowControllerIndex)

struct ApiTable {
#define MERVIX_API_FIELD(name) decltype(&_##name##_) name = nullptr;
    MERVIX_API_SLOTS(MERVIX_API_FIELD)
#undef MERVIX_API_FIELD
};

inline constexpr int kApiSlots = 32;

// One library binding. The program uses defaultApi(); tests make their own
// with the path of a library of their choice.
class ApiBinding {
public:
    explicit ApiBinding(std::string library);
    // A binding of entry points already in the process (tests put the
    // library's objects and the emulator behind them); load() takes them as
    // they are, with the same completeness check.
    explicit ApiBinding(const ApiTable& inProcess);
    ~ApiBinding();
    ApiBinding(const ApiBinding&) = delete;
    ApiBinding& operator=(const ApiBinding&) = delete;

    // Loads the library and resolves the exports the first time only; every
    // call checks that all slots are filled. 0 when they are, -1 otherwise.
    int load();
    // True between a successful load() and unload().
    bool usable() const { return usable_.load(); }
    const ApiTable& table() const { return table_; }
    // The lock around every call through the table; null until a load
    // succeeded. It is never destroyed while the binding exists, so a thread
    // that still holds it when the program ends is safe.
    std::mutex* lock() const { return lock_.get(); }
    void* handle() const { return handle_; }
    // The name or path handed to the loader; empty for an in-process table.
    const std::string& library() const { return library_; }
    // Unloads the library. Callers must have stopped using the table; a call
    // made under lock() that checks usable() first stays safe.
    void unload();

private:
    std::string library_;
    bool inProcess_ = false;
    std::once_flag once_;
    void* handle_ = nullptr;
    ApiTable table_;
    std::unique_ptr<std::mutex> lock_;
    std::atomic<bool> usable_{false};
};

// The binding of "libvolkit.so" by the ordinary search order (the program's
// run path adds its own library folder).
ApiBinding& defaultApi();

// defaultApi().load()
int LoadApi();

}  // namespace mervix
