// Running system tools from tests (losetup, sgdisk, mkfs ...).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace volkit::test {

// Exit status of the command, its output discarded.
inline int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Standard output of the command, trailing blanks and newlines dropped.
inline std::string shOut(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace volkit::test
