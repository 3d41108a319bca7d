// Runs a helper program (losetup) and collects its standard output.
#pragma once

#include <string>
#include <vector>

namespace emu {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it could not be run
    std::string out;
    std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv);

}  // namespace emu
