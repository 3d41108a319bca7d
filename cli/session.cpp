/*
 * Prepares one run's access to the controllers. open() checks the drive list and loads the
 * library, then discover() fills table_ and count_ in one call under the library lock. Commands
 * must call both, in that order, before they read controller(). Each failure is reported with
 * kNotFound.
 */
#include "session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/change_detection.h"
#include "exit_status.h"

namespace volkitctl {

Session::Session(const GlobalOptions& options, Report& report)
    : options_(options), report_(report), api_(mervix::defaultApi()), index_(options.controller) {}

bool Session::checkDrives() {
    // --drives replaces any inherited VOLKIT_DRIVES value.
    if (!options_.drives.empty()) ::setenv("VOLKIT_DRIVES", options_.drives.c_str(), 1);
    const char* env = std::getenv("VOLKIT_DRIVES");
    if (!env) return true;  // the library takes the block devices itself
    const std::string list = env;
    int named = 0;
    std::size_t start = 0;
    // The list is split on colons, and empty pieces are skipped. The <= test also handles the last
    // piece, or an empty list. For example, "/dev/sda::/dev/sdb" names two drives.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string path = list.substr(start, end - start);
        if (!path.empty()) {
            ++named;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                report_.error(kNotFound, "drive " + path + ": " + std::strerror(errno));
                return false;
            }
            // Regular files are accepted as well as block devices.
            if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
                report_.error(kNotFound, "drive " + path + ": not a block device or file");
                return false;
            }
        }
        start = end + 1;
    }
    // For example, ":" or an empty value names no drive and is refused.
    if (named == 0) {
        report_.error(kNotFound, "VOLKIT_DRIVES names no drive");
        return false;
    }
    return true;
}

bool Session::open() {
    if (!checkDrives()) return false;
    if (api_.load() != 0) {
        report_.error(kNotFound, "cannot load libvolkit.so");
        return false;
    }
    return true;
}

bool Session::discover() {
    {
        std::lock_guard guard(lock());
        // When the library cannot be used, the count is 0 and the run reports "no controller
        // found".
        count_ = api_.usable() ? table().InitAllController(table_.data()) : 0;
    }
    // A count larger than the table's capacity is treated as no controller at all.
    if (count_ > VOLKIT_MAX_CONTROLLERS) count_ = 0;
    // The JBOD names are rewritten before the count is checked, so this also runs when no
    // controller was found.
    mervix::rewriteJbodNames(table_, count_);
    if (count_ == 0) {
        report_.error(kNotFound, "no controller found");
        return false;
    }
    if (index_ >= count_) {
        report_.error(kNotFound, "controller " + std::to_string(index_) + " not found (" +
                                     std::to_string(count_) + " found)");
        return false;
    }
    return true;
}

}  // namespace volkitctl
