// Small readers of /proc, /sys and /dev shared by the Linux drive layer.
#pragma once

#include <dirent.h>
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace volkit::linux_drives {

// The path with every link resolved; empty when it does not exist.
inline std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

// The first line of a small text file, without trailing newline or blanks.
inline std::string firstLine(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buf[4096];
        if (std::fgets(buf, sizeof buf, f)) out = buf;
        std::fclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Every line of a text file; empty when it cannot be read.
inline std::vector<std::string> allLines(const std::string& path) {
    std::vector<std::string> lines;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        std::string line;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, f)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                lines.push_back(std::move(line));
                line.clear();
            }
        }
        if (!line.empty()) lines.push_back(std::move(line));
        std::fclose(f);
    }
    return lines;
}

// The entries of a folder but "." and "..", in no particular order.
inline std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* de = ::readdir(dir)) {
            const std::string n = de->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
    }
    return names;
}

inline std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace volkit::linux_drives
