// The enclosure as the host sees it: drives of whole sectors, one mailbox
// per drive leading to the controller model, and faults on demand. All
// public calls are serialised by one lock, so front ends may call from
// several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "model.h"
#include "store.h"
#include "wire.h"

namespace emu {

enum class Io { Ok, Error, Short, NoDrive };

// The mailbox of one drive: handshake progress, the mailbox LBA once the
// handshake completed, and an answer waiting for the next read of it.
struct Mailbox {
    std::uint32_t handshakeLba = 0;
    int handshakeStep = 0;  // kinds seen so far, in order
    std::optional<std::uint32_t> lba;
    struct Pending {
        wire::Sector sector{};
        std::uint64_t readyAt = 0;
    };
    std::optional<Pending> pending;
};

inline constexpr std::uint32_t kLowestMailbox = 28;

class Enclosure {
public:
    // An enclosure with no disks, the default chip and its firmware in both
    // banks. Data sectors go to store (memory when null).
    explicit Enclosure(std::unique_ptr<SectorStore> store = nullptr);

    // One whole sector of a presented drive.
    Io read(const std::string& drive, std::uint64_t lba, wire::Sector& out);
    Io write(const std::string& drive, std::uint64_t lba, const wire::Sector& in);

    std::vector<DriveDesc> drives() const;

    // Runs f on the model (and the faults) under the lock.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mu_);
        return f(model_);
    }
    template <class F>
    auto withFaults(F&& f) {
        std::lock_guard lock(mu_);
        return f(faults_);
    }
    // Runs f under the lock, so that the public calls it makes on this
    // enclosure are seen by other threads as one change, or, when f puts
    // back what it saved, as none.
    template <class F>
    auto atomically(F&& f) {
        std::lock_guard lock(mu_);
        return f(model_, faults_);
    }

    // Events.
    bool plug(int port, const DiskRecipe& disk);
    bool unplug(int port);
    void pressButton();
    void raiseSataError(std::uint8_t portMask);
    void setRebuildSpeed(double unitsPerSecond);

    // Emulator time.
    void advance(std::uint64_t ms);
    std::uint64_t nowMs() const;

    // Faults.
    void dropAnswers(int n);
    void wrongSequence(int n);
    void failStatus(int n, std::uint8_t status = 0x01);
    void readErrors(int n, const std::string& drive = "");
    void writeErrors(int n, const std::string& drive = "");
    void shortTransfers(int n, const std::string& drive = "");
    void delayAnswers(int n, std::uint32_t ms);
    void controllerGone();
    void clearFaults();
    Faults faults() const;

    std::optional<Mailbox> mailbox(const std::string& drive) const;

    // Rewrites each answer after the model made it and before it is sent,
    // so that the library's decoding can be tried on hostile answers (the
    // fuzz targets); none by default. Called under the lock.
    using AnswerTamper = std::function<void(std::uint8_t cls, std::uint8_t code, Answer&)>;
    void tamperAnswers(AnswerTamper tamper);

private:
    std::optional<DriveDesc> find(const std::string& drive) const;
    bool ioFault(int& counter, const std::string& drive);
    void onHandshake(Mailbox& mb, std::uint32_t lba, int kind);

    // Recursive, so that atomically() can hold it across public calls.
    mutable std::recursive_mutex mu_;
    Model model_;
    Faults faults_;
    std::unique_ptr<SectorStore> store_;
    std::map<std::string, Mailbox> mailboxes_;
    AnswerTamper tamper_;
};

}  // namespace emu
