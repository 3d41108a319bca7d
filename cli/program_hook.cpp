/*
 * Runs an event command directly with posix_spawnp, never through a shell, and waits for it within
 * a time limit. The environment passed on is the process's own environment merged with the given
 * variables, and the given values win. The returned HookRun says whether the command started,
 * whether it was killed for running too long, and its exit status or the signal that ended it.
 */
#include "program_hook.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace volkitctl {

HookRun runHook(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, double timeoutSeconds) {
    HookRun run;
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited VOLKIT_ entry is dropped when env names the same variable. For example,
        // VOLKIT_EVENT=old in environ and VOLKIT_EVENT in env leaves only env's value; every other
        // variable passes through unchanged.
        if (entry.rfind("VOLKIT_", 0) == 0 && env.count(entry.substr(0, entry.find('=')))) continue;
        envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // These pointers point into envText, prog and argText, so those strings must stay alive and
    // unchanged until posix_spawnp returns.
    std::vector<char*> envp, argv;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A writable copy gives argv[0] a non-const char* through data().
    std::string prog = program;
    std::vector<std::string> argText = args;
    argv.push_back(prog.data());
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The monitor blocks its signals to wait for them; the command must get
    // the ordinary mask and dispositions.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, prog.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    // When the spawn fails, started stays false and exitStatus stays -1.
    if (rc != 0) return run;
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    int status = 0;
    for (;;) {
        // WNOHANG polls without blocking; the loop sleeps 20 ms between checks.
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        // When waitpid fails, started is true but neither an exit status nor a signal is recorded.
        if (w < 0) return run;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace volkitctl
