// A program run as a child process with its own environment and its
// standard output in a file, killed and reaped on every path.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace volkit::test {

class ChildProcess {
public:
    // Starts program with args; env is set on top of this process's
    // environment. Standard output goes to outFile (replaced), standard
    // error stays this process's.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& outFile)
        : outFile_(outFile) {
        // Everything the child needs is built before the fork: after it only
        // async-signal-safe calls are made.
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) envStore.push_back(entry);
        }
        for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }

    ~ChildProcess() {
        if (running()) {
            signal(SIGKILL);
            wait();
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && !reaped_; }
    void signal(int sig) const {
        if (running()) ::kill(pid_, sig);
    }
    // Reaps the child; its wait status (-1 when it never started).
    int wait() {
        if (!running()) return status_;
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status_;
    }
    bool exitedNormally() {
        const int s = wait();
        return s >= 0 && WIFEXITED(s) && WEXITSTATUS(s) == 0;
    }
    // The lines the child wrote so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(outFile_);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

private:
    std::string outFile_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};

}  // namespace volkit::test
