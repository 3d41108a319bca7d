// Image files, scratch folders and environment for tests of the drive layer,
// on Linux and on Windows.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace volkit::test {

// The whole content of a file; empty when it cannot be read.
inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Sets (or, given no value, unsets) an environment variable for the life of
// the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* o = std::getenv(name)) old_ = o;
        set(name, value);
    }
    ~EnvVar() { set(name_.c_str(), old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

    static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
        // Both the C runtime's copy and the process's (an empty value unsets).
        ::_putenv_s(name, value ? value->c_str() : "");
#else
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
#endif
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder removed with everything in it at the end.
class TempDir {
public:
#ifdef _WIN32
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
#else
    // /var/tmp is on disk, where O_DIRECT works; /tmp may be tmpfs.
    TempDir() : TempDir("/var/tmp") {}
#endif
    explicit TempDir(const std::filesystem::path& parent) {
#ifndef _WIN32
        std::string tmpl = (parent / "volkit-drive-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
#else
        static std::atomic<unsigned> made{0};
        const auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const auto p =
                parent / ("volkit-drive-" + std::to_string(seed) + "-" + std::to_string(made++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) path = p;
        }
#endif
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
