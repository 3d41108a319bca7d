/*
 * Implements Enclosure: whole-sector I/O on the drives the model lists, a mailbox for each drive
 * that carries requests to the model and answers back, and fault counters consumed by events.
 * Every public method takes mu_ first, and find, ioFault and onHandshake expect it held. Handshake
 * writes advance a drive's handshake; four kinds in order at one LBA at or above kLowestMailbox
 * make that LBA the mailbox. Known requests written there are handled and not stored, and their
 * answer waits until a read at or after its ready time. Every other sector goes to the
 * SectorStore.
 */
#include "enclosure.h"

#include "firmware.h"

namespace emu {

Enclosure::Enclosure(std::unique_ptr<SectorStore> store)
    : store_(store ? std::move(store) : std::make_unique<MemoryStore>()) {
    const Chip& c = model_.state.chip;
    FirmwareImageRecipe want;
    want.chipVersion = c.chipVersion;
    // The bond byte combines the low two bits of featureBytes[0] with kBondBits.
    want.bond = static_cast<std::uint8_t>((c.featureBytes[0] & 3) | volkit::fwimage::kBondBits);
    want.vendor = c.vendor;
    want.version = c.firmwareVersion;
    want.date = c.firmwareDate;
    want.id0 = c.idString0;
    want.id1 = c.idString1;
    want.serial = c.serial;
    const auto image = buildFirmwareImage(want);
    // The same image goes into both banks, so its chip version and vendor match the chip whichever
    // bank boots.
    for (int b = 0; b < 2; ++b)
        std::copy(image.begin(), image.end(), model_.state.flash.bank(b).begin());
}

// This is a linear search over the model's drives that returns a copy.
std::optional<DriveDesc> Enclosure::find(const std::string& drive) const {
    for (auto& d : model_.drives())
        if (d.name == drive) return d;
    return std::nullopt;
}

std::vector<DriveDesc> Enclosure::drives() const {
    std::lock_guard lock(mu_);
    return model_.drives();
}

bool Enclosure::ioFault(int& counter, const std::string& drive) {
    // A fault aimed at one drive is never consumed by I/O on another drive.
    if (!faults_.ioDrive.empty() && faults_.ioDrive != drive) return false;
    return Faults::take(counter);
}

Io Enclosure::read(const std::string& drive, std::uint64_t lba, wire::Sector& out) {
    std::lock_guard lock(mu_);
    const auto d = find(drive);
    if (!d) return Io::NoDrive;
    // An out-of-range LBA short-circuits before any readErrors count is taken.
    if (lba >= d->sectors || ioFault(faults_.readErrors, drive)) return Io::Error;
    // A short read still fills out; only the result says Short.
    const bool shortened = ioFault(faults_.shortTransfers, drive);
    auto& mb = mailboxes_[drive];
    // An unset mb.lba compares unequal. An answer is handed out once, and a read before readyAt
    // gets the stored sector.
    if (mb.lba == lba && mb.pending && mb.pending->readyAt <= model_.state.nowMs) {
        out = mb.pending->sector;
        mb.pending.reset();
    } else if (!store_->read(d->key, lba, out)) {
        return Io::Error;
    }
    return shortened ? Io::Short : Io::Ok;
}

// The first kind always restarts at step 1 on this LBA. Any other kind must be the next one in
// order at the same LBA, or progress resets to 0. The fourth kind completes the handshake.
void Enclosure::onHandshake(Mailbox& mb, std::uint32_t lba, int kind) {
    if (kind == wire::kHandshakeOrder[0]) {
        mb.handshakeLba = lba;
        mb.handshakeStep = 1;
        return;
    }
    if (mb.handshakeStep == 0 || mb.handshakeLba != lba ||
        kind != wire::kHandshakeOrder[static_cast<std::size_t>(mb.handshakeStep)]) {
        mb.handshakeStep = 0;
        return;
    }
    if (++mb.handshakeStep < 4) return;
    mb.handshakeStep = 0;
    // A complete handshake below kLowestMailbox changes no mailbox and does not clear gone.
    if (lba < kLowestMailbox) return;
    mb.lba = lba;
    mb.pending.reset();
    faults_.gone = false;
}

Io Enclosure::write(const std::string& drive, std::uint64_t lba, const wire::Sector& in) {
    std::lock_guard lock(mu_);
    const auto d = find(drive);
    if (!d) return Io::NoDrive;
    // As in read(), a bad LBA consumes no fault counter.
    if (lba >= d->sectors || ioFault(faults_.writeErrors, drive)) return Io::Error;
    if (ioFault(faults_.shortTransfers, drive)) return Io::Short;  // the sector never lands
    auto& mb = mailboxes_[drive];
    // This holds for every write there, handshakes included.
    if (mb.lba == lba) mb.pending.reset();  // a write replaces any answer still waiting

    const int kind = wire::handshakeKind(in);
    if (kind >= 0) {
        onHandshake(mb, static_cast<std::uint32_t>(lba), kind);
    } else {
        // Any other write to the handshake LBA breaks an unfinished handshake.
        if (mb.handshakeLba == lba) mb.handshakeStep = 0;
        // While gone, requests fall through and are stored as plain data.
        if (mb.lba == lba && !faults_.gone) {
            const auto r = wire::parseRequest(in);
            // A wrong vendor or an unknown command is also stored as data.
            if (r && r->vendor == model_.state.chip.vendor && wire::knownCommand(r->cls, r->code)) {
                Answer a;
                // A forced status replaces the model's handling, so the request is not carried
                // out.
                if (Faults::take(faults_.failStatus)) {
                    a.status = faults_.failStatusValue;
                } else {
                    a = model_.handle(*r);
                }
                if (tamper_) tamper_(r->cls, r->code, a);
                // Only a reply consumes a drop, and a dropped answer leaves the wrong-sequence and
                // delay counters untouched.
                if (a.reply && !Faults::take(faults_.dropAnswers)) {
                    const std::uint32_t seq =
                        r->seq + (Faults::take(faults_.wrongSequence) ? 1 : 0);
                    const std::uint64_t delay =
                        Faults::take(faults_.delayedAnswers) ? faults_.delayMs : 0;
                    // readyAt is checked against nowMs, which only advance() moves forward.
                    mb.pending =
                        Mailbox::Pending{wire::buildAnswer(model_.state.chip.vendor, seq, r->cls,
                                                           r->code, a.status, a.payload),
                                         model_.state.nowMs + delay};
                }
                return Io::Ok;  // requests are consumed, never stored
            }
        }
    }
    // Everything else is data, as on a plain disk: restoring the saved sector works.
    return store_->write(d->key, lba, in) ? Io::Ok : Io::Error;
}

bool Enclosure::plug(int port, const DiskRecipe& disk) {
    std::lock_guard lock(mu_);
    return model_.plug(port, disk);
}

bool Enclosure::unplug(int port) {
    std::lock_guard lock(mu_);
    return model_.unplug(port);
}

void Enclosure::pressButton() {
    std::lock_guard lock(mu_);
    model_.pressButton();
}

void Enclosure::raiseSataError(std::uint8_t portMask) {
    std::lock_guard lock(mu_);
    model_.raiseSataError(portMask);
}

void Enclosure::setRebuildSpeed(double unitsPerSecond) {
    std::lock_guard lock(mu_);
    model_.state.rebuildUnitsPerSecond = unitsPerSecond;
}

void Enclosure::advance(std::uint64_t ms) {
    std::lock_guard lock(mu_);
    model_.advance(ms);
}

std::uint64_t Enclosure::nowMs() const {
    std::lock_guard lock(mu_);
    return model_.state.nowMs;
}

void Enclosure::tamperAnswers(AnswerTamper tamper) {
    std::lock_guard lock(mu_);
    tamper_ = std::move(tamper);
}

void Enclosure::dropAnswers(int n) {
    withFaults([&](Faults& f) { f.dropAnswers = n; });
}
void Enclosure::wrongSequence(int n) {
    withFaults([&](Faults& f) { f.wrongSequence = n; });
}
void Enclosure::failStatus(int n, std::uint8_t status) {
    withFaults([&](Faults& f) {
        f.failStatus = n;
        // A status of 0 becomes 0x01.
        f.failStatusValue = status ? status : 0x01;
    });
}
void Enclosure::readErrors(int n, const std::string& drive) {
    // ioDrive is shared: setting a read fault here retargets any pending write or short faults as
    // well.
    withFaults([&](Faults& f) { f.readErrors = n, f.ioDrive = drive; });
}
void Enclosure::writeErrors(int n, const std::string& drive) {
    withFaults([&](Faults& f) { f.writeErrors = n, f.ioDrive = drive; });
}
void Enclosure::shortTransfers(int n, const std::string& drive) {
    withFaults([&](Faults& f) { f.shortTransfers = n, f.ioDrive = drive; });
}
void Enclosure::delayAnswers(int n, std::uint32_t ms) {
    withFaults([&](Faults& f) { f.delayedAnswers = n, f.delayMs = ms; });
}
void Enclosure::controllerGone() {
    withFaults([&](Faults& f) { f.gone = true; });
}
void Enclosure::clearFaults() {
    // This also resets ioDrive and gone.
    withFaults([&](Faults& f) { f = Faults{}; });
}
Faults Enclosure::faults() const {
    std::lock_guard lock(mu_);
    return faults_;
}

// Returns a copy. read() and write() create an entry for any drive they find, so nullopt means
// that drive has seen no I/O.
std::optional<Mailbox> Enclosure::mailbox(const std::string& drive) const {
    std::lock_guard lock(mu_);
    auto it = mailboxes_.find(drive);
    if (it == mailboxes_.end()) return std::nullopt;
    return it->second;
}

}  // namespace emu
