// One run's way to the enclosure: the library bound as the manager binds
// it, the drives checked before anything is opened, and one discovery pass
// whose table the commands read.
#pragma once

#include <string>

#include "core/api.h"
#include "core/controller_table.h"
#include "report.h"

namespace volkitctl {

struct GlobalOptions {
    int controller = 0;
    bool json = false;
    std::string drives;  // --drives; empty: VOLKIT_DRIVES or the block devices
};

class Session {
public:
    Session(const GlobalOptions& options, Report& report);

    // Puts --drives in VOLKIT_DRIVES, checks that every path named there
    // exists, and loads the library. False, with the message and the exit
    // bit given, when there is no way to the enclosure.
    bool open();
    // One discovery pass; false, reported, when no controller answered or
    // the chosen controller is not there.
    bool discover();

    mervix::ApiBinding& api() { return api_; }
    const mervix::ApiTable& table() const { return api_.table(); }
    // The lock every library call is made under.
    std::mutex& lock() { return *api_.lock(); }

    int count() const { return count_; }
    const mervix::ControllerTable& controllers() const { return table_; }
    // The chosen controller's record; valid after discover().
    const CtrlInfo& controller() const { return table_[static_cast<std::size_t>(index_)]; }
    std::uint8_t index() const { return static_cast<std::uint8_t>(index_); }

private:
    bool checkDrives();

    const GlobalOptions& options_;
    Report& report_;
    mervix::ApiBinding& api_;
    mervix::ControllerTable table_{};
    int count_ = 0;
    int index_ = 0;
};

}  // namespace volkitctl
