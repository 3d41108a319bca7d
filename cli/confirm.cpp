/*
 * Decides whether a destructive action may go ahead: --yes passes at once, a missing terminal
 * refuses, and otherwise only y, Y or yes read from standard input confirms. Each refusal is
 * reported as a usage error.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "commands.h"
#include "exit_status.h"

namespace volkitctl {

bool confirmed(const Confirmation& c, const std::string& question, Report& report) {
    if (c.yes) return true;
    if (!::isatty(0) || !::isatty(2)) {
        report.error(kUsage, question + ": refused without --yes (no terminal to ask)");
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    // Nothing is in flight while the question waits: Ctrl-C may end the tool.
    sigset_t held, old;
    sigemptyset(&held);
    for (int sig : kHeldSignals) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &held, &old);
    std::string answer;
    const bool read = static_cast<bool>(std::getline(std::cin, answer));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!read || (answer != "y" && answer != "Y" && answer != "yes")) {
        report.error(kUsage, question + ": not confirmed");
        return false;
    }
    return true;
}

}  // namespace volkitctl
