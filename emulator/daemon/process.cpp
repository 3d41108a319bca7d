/*
 * Runs a program through fork and execvp, with its standard output and error sent into two pipes.
 * The parent drains both pipes with poll until each reaches end of file, then reaps the child for
 * its exit status.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fd.h"

namespace emu {

ProcessResult runProcess(const std::vector<std::string>& argv) {
    ProcessResult r;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes every pipe end in the child at exec, except the two that dup2 copies onto 1
    // and 2. Returning early leaves status at -1.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return r;
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return r;
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::dup2(outWrite.get(), 1);
        ::dup2(errWrite.get(), 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent must close its write ends. Otherwise reads would never see end of file and the
    // loop would not end.
    outWrite.reset();
    errWrite.reset();
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace emu
