// volkitctl against the bare library, side by side in one run, on the sample
// enclosure of volkit-emu over loop devices (needs root and /dev/fuse):
//   list: the wall time of `volkitctl --json list` against one bare
//         InitAllController pass plus the start of a C++ hello world;
//   monitor: the CPU time of an idle `volkitctl monitor` against a process
//         that calls InitAllController on the same interval, both running
//         at the same time for the same span.
// The bare pass is the first pass of a fresh process, as each volkitctl run's
// is: the library handshakes with every drive on its first pass only.
// usage: volkitctl_bench [--runs N] [--interval S] [--seconds S]
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <volkit.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts argv with standard output at /dev/null (or a pipe when out is set).
pid_t spawn(const std::vector<std::string>& args, int* out = nullptr) {
    int fds[2] = {-1, -1};
    if (out && ::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        } else {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using InitFn = std::uint8_t (*)(CtrlInfo*);

InitFn bindInit() {
    void* lib = ::dlopen(VOLKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    return reinterpret_cast<InitFn>(::dlsym(lib, "_InitAllController_"));
}

// One bare pass in a fresh process, as volkitctl makes it: the library's
// first pass handshakes with every drive. Prints its wall time in seconds.
int bareOnce() {
    const InitFn init = bindInit();
    if (!init) return 1;
    std::array<CtrlInfo, VOLKIT_MAX_CONTROLLERS> table{};
    const auto t0 = Clock::now();
    const int found = init(table.data());
    std::printf("%.9f %d\n", seconds(Clock::now() - t0), found);
    return 0;
}

// The reference for the monitor: a pass of the bare library call every
// interval, for the span, then exit.
int bareLoop(double interval, double span) {
    const InitFn init = bindInit();
    if (!init) return 1;
    std::array<CtrlInfo, VOLKIT_MAX_CONTROLLERS> table{};
    const auto end = Clock::now() + std::chrono::duration<double>(span);
    while (Clock::now() < end) {
        init(table.data());
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return 0;
}

struct Daemon {
    pid_t pid = -1;
    std::string dir, mount, drives;

    bool start() {
        char tmpl[] = "/tmp/volkitctl-bench.XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = tmpl;
        mount = dir + "/mnt";
        ::mkdir((dir + "/state").c_str(), 0700);
        ::mkdir(mount.c_str(), 0700);
        int out = -1;
        pid = spawn({VOLKIT_EMU, "--state", dir + "/state", "--mount", mount, "--sample", "--loop"},
                    &out);
        std::string text;
        char buf[256];
        for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<std::size_t>(n));
            const auto at = text.find("VOLKIT_DRIVES=");
            const auto nl = at == std::string::npos ? at : text.find('\n', at);
            if (nl != std::string::npos) {
                drives = text.substr(at + 14, nl - at - 14);
                break;
            }
        }
        ::close(out);
        return !drives.empty();
    }
    ~Daemon() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

double timeChild(const std::vector<std::string>& args) {
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 30;
    double interval = 0.5, span = 15;
    if (argc == 2 && std::string(argv[1]) == "--bare-once") return bareOnce();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs") runs = std::atoi(argv[i + 1]);
        if (a == "--interval") interval = std::atof(argv[i + 1]);
        if (a == "--seconds") span = std::atof(argv[i + 1]);
        if (a == "--bare-loop") return bareLoop(std::atof(argv[i + 1]), std::atof(argv[i + 2]));
    }
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::puts("volkitctl_bench: needs root and /dev/fuse for the emulator daemon");
        return 77;
    }
    Daemon daemon;
    if (!daemon.start()) {
        std::puts("volkitctl_bench: the emulator daemon did not start");
        return 1;
    }
    ::setenv("VOLKIT_DRIVES", daemon.drives.c_str(), 1);
    // Warm both paths once: page cache, the emulator's first handshake.
    timeChild({VOLKITCTL, "--json", "list"});

    // Interleaved, so that drift of the machine falls on both sides alike.
    std::vector<double> cli, bare, hello;
    for (int i = 0; i < runs; ++i) {
        cli.push_back(timeChild({VOLKITCTL, "--json", "list"}));
        int out = -1;
        const pid_t once = spawn({"/proc/self/exe", "--bare-once"}, &out);
        char buf[64] = {};
        const ssize_t n = ::read(out, buf, sizeof buf - 1);
        ::close(out);
        ::waitpid(once, nullptr, 0);
        double pass = 0;
        int found = 0;
        if (n <= 0 || std::sscanf(buf, "%lf %d", &pass, &found) != 2) {
            std::puts("volkitctl_bench: the bare pass did not report");
            return 1;
        }
        bare.push_back(pass);
        if (found != 1) std::printf("warning: the bare pass found %d controllers\n", found);
        hello.push_back(timeChild({HELLO}));
    }
    const double c = median(cli), b = median(bare), h = median(hello);
    std::printf(
        "list --json (median of %d):  volkitctl %.2f ms; a process's first InitAllController %.2f "
        "ms + "
        "hello world %.2f ms = %.2f ms; ratio %.2f (goal <= 1.20)\n",
        runs, c * 1e3, b * 1e3, h * 1e3, (b + h) * 1e3, c / (b + h));

    // Both at once, the same span and interval.
    const std::string iv = std::to_string(interval), sp = std::to_string(span);
    const pid_t mon = spawn({VOLKITCTL, "monitor", "--interval", iv});
    const pid_t loop = spawn({"/proc/self/exe", "--bare-loop", iv, sp});
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    ::kill(mon, SIGTERM);
    rusage um{}, ul{};
    int status = 0;
    ::wait4(mon, &status, 0, &um);
    ::wait4(loop, &status, 0, &ul);
    const double cm = cpuSeconds(um), cl = cpuSeconds(ul);
    std::printf(
        "monitor idle (%.1f s, a pass every %.2f s):  volkitctl %.1f ms CPU; bare loop "
        "%.1f ms CPU; ratio %.2f (goal <= 1.10)\n",
        span, interval, cm * 1e3, cl * 1e3, cl > 0 ? cm / cl : 0.0);
    return 0;
}
