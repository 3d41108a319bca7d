// Runs the volkit-emu daemon for a test or a benchmark: a sample enclosure
// served over FUSE and loop devices, stopped and cleaned up at the end.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace volkit::test {

class EmuDaemon {
public:
    // Starts `bin --state S --mount M --loop --sample` in fresh folders and
    // waits (at most timeoutMs) for the drive list it prints. Without
    // loopDevices the drives are the daemon's FUSE files alone.
    explicit EmuDaemon(const std::string& bin, int timeoutMs = 20000, bool loopDevices = true) {
        char tmpl[] = "/var/tmp/volkit-emu-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ / "state");
        std::filesystem::create_directories(dir_ / "mnt");
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string state = (dir_ / "state").string(), mnt = (dir_ / "mnt").string();
            if (loopDevices)
                execl(bin.c_str(), bin.c_str(), "--state", state.c_str(), "--mount", mnt.c_str(),
                      "--loop", "--sample", static_cast<char*>(nullptr));
            else
                execl(bin.c_str(), bin.c_str(), "--state", state.c_str(), "--mount", mnt.c_str(),
                      "--sample", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string buf;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[256];
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0) break;
            buf.append(c, static_cast<std::size_t>(n));
            const auto at = buf.find("VOLKIT_DRIVES=");
            const auto nl = at == std::string::npos ? at : buf.find('\n', at);
            if (nl != std::string::npos) {
                drives_ = buf.substr(at + 14, nl - at - 14);
                break;
            }
        }
    }

    ~EmuDaemon() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0) close(out_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_ / "state", ec);
        if (!dir_.empty()) std::filesystem::remove(dir_ / "mnt", ec);
        if (!dir_.empty()) std::filesystem::remove(dir_, ec);
    }

    EmuDaemon(const EmuDaemon&) = delete;
    EmuDaemon& operator=(const EmuDaemon&) = delete;

    bool ok() const { return !drives_.empty(); }
    // The VOLKIT_DRIVES value the daemon printed: its loop devices, or its
    // files when it serves no loop devices.
    const std::string& drives() const { return drives_; }
    std::vector<std::string> driveList() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= drives_.size()) {
            const auto colon = drives_.find(':', start);
            out.push_back(
                drives_.substr(start, colon == std::string::npos ? colon : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return out;
    }
    // Sends one line of the control language.
    bool control(const std::string& line) const {
        std::ofstream c(dir_ / "mnt" / "control");
        c << line << "\n";
        c.flush();
        return static_cast<bool>(c);
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string drives_;
};

}  // namespace volkit::test
