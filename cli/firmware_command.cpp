// volkitctl firmware info and update. The package is read and checked the
// way the Settings page checks it (size, then the controller's own identity
// match) before anything is written; the update runs on this thread under
// the library lock while a second thread reads the progress, which the
// library allows during an update.
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "commands.h"
#include "core/display_format.h"
#include "core/firmware_package.h"
#include "exit_status.h"
#include "table_text.h"
#include "toolkit/strings.h"

namespace volkitctl {

namespace {

// Texts for the library's FirmwareUpdate result codes. Any code not listed reads as unknown
// result, and 0 is the only code the update command treats as success.
const char* resultText(int code) {
    switch (code) {
        case 0:
            return "success";
        case 1:
            return "not a package for this controller family";
        case 2:
            return "the package's vendor identifier differs";
        case 3:
            return "the package's chip version differs";
        case 4:
            return "the package's code base is not 0";
        case 8:
            return "the package's load bytes are wrong";
        case 9:
            return "the controller could not be reached";
        case 10:
            return "erasing the flash failed";
        case 11:
            return "reading the flash back failed";
        case 12:
            return "programming the flash failed";
        case 13:
            return "the package's bond option differs";
        case 14:
            return "the flash read back differs from the package";
        case 15:
            return "the controller's flash mode is unknown";
        case 16:
            return "reading the flash status failed";
        case 17:
            return "the flash stayed busy";
        default:
            return "unknown result";
    }
}

// Zeroes the record first so that a failed call leaves no stale bytes in it, then asks the library
// under the session lock. Only a return of 1 counts as success.
bool readInfo(Session& s, FirmwareInfo& info) {
    std::memset(&info, 0, sizeof info);
    std::lock_guard guard(s.lock());
    return s.table().GetFirmwareInfo(s.index(), &info) == 1;
}

// The record's fixed 32-character identity field as a std::string, through the shared record-text
// formatting.
std::string idText(const char (&field)[32]) { return str(mervix::recordText(field)); }

}  // namespace

// Reports the controller's firmware record twice: every field in the JSON data, and a short text
// summary of the version, flash banks, chip version and first identity string.
void runFirmwareInfo(Session& s, Report& r) {
    FirmwareInfo info;
    if (!readInfo(s, info)) {
        r.error(kDeviceFailed,
                "controller " + std::to_string(s.index()) + ": no firmware information");
        return;
    }
    // Unary plus gives each record field at least int width, so a byte-sized field is stored as a
    // number.
    r.data()["firmware"] = Json{{"controller", s.index()},
                                {"version", str(mervix::firmwareVersionText(info))},
                                {"firmware_version", +info.FirmwareVersion},
                                {"date_code", +info.FirmwareDateCode},
                                {"flash_mode", +info.FlashMode},
                                {"chip_version", +info.ChipVersion},
                                {"feature_flags", +info.FeatureFlags},
                                {"id", idText(info.IdString0)},
                                {"id2", idText(info.IdString1)}};
    r.print("Controller " + std::to_string(s.index()) + "\n  version      " +
            str(mervix::firmwareVersionText(info)) + "\n  flash banks  " +
            std::to_string(info.FlashMode) + "\n  chip version " +
            std::to_string(info.ChipVersion) + "\n  id           " + idText(info.IdString0) + "\n");
}

// The order matters. The file is loaded, the controller's record is read, the library matches the
// package against it, and the flash mode is checked. Only then does a dry run stop or the user get
// asked, so nothing reaches the flash until every check has passed.
void runFirmwareUpdate(Session& s, Report& r, const std::string& file, const Confirmation& conf) {
    mervix::FirmwarePackage package = mervix::loadFirmwarePackage(QString::fromStdString(file));
    if (package.errorKey) {
        // Maps the loader's error key to a text. Any key not named here reads as too short.
        const std::string why =
            std::strcmp(package.errorKey, "DAS_ERROR_PACKAGE_GET") == 0 ? "cannot be opened"
            : std::strcmp(package.errorKey, "DAS_ERROR_NO_UPGRADE_SPACE") == 0
                ? "is too large for a firmware package"
            : std::strcmp(package.errorKey, "DAS_ERROR_READ_PACKAGE_FAILED") == 0
                ? "could not be read"
                : "is too short for a firmware package";
        r.error(kUsage, "firmware file " + file + " " + why);
        return;
    }
    FirmwareInfo info;
    if (!readInfo(s, info)) {
        r.error(kDeviceFailed,
                "controller " + std::to_string(s.index()) + ": no firmware information");
        return;
    }
    // Stays 0 if the match never runs, which counts as a mismatch below.
    int matched = 0;
    {
        std::lock_guard guard(s.lock());
        matched = s.table().IsFirmwareInfoMatched(
            &info, reinterpret_cast<const std::uint8_t*>(package.image.constData()));
    }
    if (matched != 1) {
        r.error(kUsage, "firmware file " + file + " was not built for controller " +
                            std::to_string(s.index()) + " (" + idText(info.IdString0) + ")");
        return;
    }
    // FlashMode is passed to FirmwareUpdate and printed as the number of flash banks, so only 1 or
    // 2 is accepted.
    if (info.FlashMode != 1 && info.FlashMode != 2) {
        r.error(kDeviceFailed, "the controller reports no flash mode");
        return;
    }
    // A dry run stops after every check, so it also shows that the package matches this
    // controller.
    if (conf.dryRun) {
        r.data()["dry_run"] = true;
        r.print("Would write " + std::to_string(package.image.size()) + " bytes to " +
                std::to_string(info.FlashMode) + " flash bank(s) of controller " +
                std::to_string(s.index()) + "\n");
        return;
    }
    if (!confirmed(conf, "Write the firmware of controller " + std::to_string(s.index()), r))
        return;

    // The held signals are still blocked here, including after a confirmation question, so Ctrl-C
    // cannot stop the write.
    std::fprintf(stderr, "Writing the firmware; this cannot be interrupted.\n");
    // The bar redraws one line with carriage returns, so it is drawn only on a terminal and never
    // in JSON mode. Otherwise each change prints its own line.
    const bool bar = !r.json() && ::isatty(2);
    std::atomic<bool> done{false};
    // The library publishes the percentage as one byte and allows reading it
    // from another thread during the update: no library lock here.
    const auto poll = s.table().FirmwareUpdatePercentage;
    // Both the poll function and the index are local copies, so the progress thread touches
    // nothing of the session.
    const std::uint8_t index = s.index();
    std::thread progress([&] {
        int last = -1;
        // One more look once the update returned: the last chunk's value.
        for (bool more = true; more;) {
            more = !done.load();
            // Capped at 100 so the bar never overfills. At 55 percent, 55*40/100 = 22 '#'
            // characters and 18 spaces.
            const int pct = std::min(100, poll(index));
            if (pct != last) {
                last = pct;
                if (bar) {
                    const int filled = pct * 40 / 100;
                    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                                 std::string(40 - filled, ' ').c_str(), pct);
                } else {
                    std::fprintf(stderr, "progress %d%%\n", pct);
                }
                std::fflush(stderr);
            }
            // The thread polls at most ten times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int result = 9;
    {
        // The update holds the session lock for its whole run. The progress thread never takes it,
        // or it would wait until the end.
        std::lock_guard guard(s.lock());
        result = s.table().FirmwareUpdate(index, info.FlashMode,
                                          static_cast<std::uint32_t>(package.image.size()),
                                          reinterpret_cast<std::uint8_t*>(package.image.data()));
    }
    // Set only once the lock is released and the result is known. Because done is read before each
    // poll, the join waits for one final poll.
    done = true;
    progress.join();
    if (bar) std::fputc('\n', stderr);
    // The result code and its text go into the data on failure as well as on success.
    r.data()["result"] = Json{{"code", result}, {"text", resultText(result)}};
    if (result != 0) {
        r.error(kDeviceFailed, std::string("firmware update failed (") + std::to_string(result) +
                                   "): " + resultText(result));
        return;
    }
    // Read back after success so the report shows the version the controller now runs. A failed
    // read shows unknown and does not fail the run.
    FirmwareInfo now;
    const std::string version =
        readInfo(s, now) ? str(mervix::firmwareVersionText(now)) : std::string("unknown");
    r.data()["result"]["version"] = version;
    r.print("Firmware update of controller " + std::to_string(index) +
            " succeeded; the controller reports firmware " + version + "\n");
}

}  // namespace volkitctl
