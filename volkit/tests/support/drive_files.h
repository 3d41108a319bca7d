// Image files and environment for tests of the Linux drive layer.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace volkit::test {

// Sets (or, given no value, unsets) an environment variable for the life of
// the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* o = std::getenv(name)) old_ = o;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder removed with everything in it at the end.
class TempDir {
public:
    // /var/tmp is on disk, where O_DIRECT works; /tmp may be tmpfs.
    explicit TempDir(const char* parent = "/var/tmp") {
        std::string tmpl = std::string(parent) + "/volkit-drive-XXXXXX";
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // A zero-filled file of the given size.
    std::filesystem::path file(const char* name, std::size_t bytes) const {
        std::filesystem::path p = path / name;
        std::ofstream(p, std::ios::binary).put('\0');
        std::filesystem::resize_file(p, bytes);
        return p;
    }

    std::filesystem::path path;
};

}  // namespace volkit::test
