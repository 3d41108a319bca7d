// One cold start of a program that prints "ready <VmRSS KiB>" once its
// window is shown: the time to that line and the resident memory then.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;

struct StartSample {
    double ms = 0;
    long kib = 0;
};

// Spawns the program with its stdout on a pipe and times from just before the spawn until the
// first newline arrives or the pipe ends. It then blocks in waitpid until the child exits, so the
// child must exit on its own after printing. It returns false if the pipe or spawn fails or the
// text is not "ready" with a positive count.
inline bool startUntilReady(const std::string& program, StartSample& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The child keeps only the write end as its stdout; the read end belongs to the parent alone.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns 0 once the child's output closes, instead
    // of blocking forever.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while (text.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    // The clock stops here, before waitpid, so the child's exit is not counted in the time.
    const auto ready = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long kib = -1;
    // This rejects a missing figure and -1 or any other non-positive count.
    if (std::sscanf(text.c_str(), "ready %ld", &kib) != 1 || kib <= 0) return false;
    out.ms = std::chrono::duration<double, std::milli>(ready - start).count();
    out.kib = kib;
    return true;
}
