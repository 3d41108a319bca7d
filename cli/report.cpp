/*
 * Collects one run's exit bits and messages and writes its output. With --json, the constructor
 * moves fd 1 onto standard error and keeps a duplicate of the real standard output in out_.
 * finish() then writes the document once to that duplicate, and the destructor puts fd 1 back.
 * Text from print, emitLine and emitText always goes to out_.
 */
#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "version.h"

namespace volkitctl {

Report::Report(bool json, std::vector<std::string> argv) : json_(json), argv_(std::move(argv)) {
    if (!json_) return;
    // Flushing first sends any buffered stdio text to the real standard output before fd 1 is
    // moved.
    std::fflush(stdout);
    // The document keeps the real standard output; fd 1 now reaches
    // standard error, where the library's trace lines land.
    const int saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    // out_ changes only when both the duplicate and the redirection succeed; otherwise everything
    // stays on fd 1.
    if (saved >= 0 && ::dup2(2, 1) == 1) out_ = saved;
}

Report::~Report() {
    // fd 1 is restored only when the constructor moved it.
    if (out_ != 1) {
        std::fflush(stdout);
        ::dup2(out_, 1);
        ::close(out_);
    }
}

void Report::error(int bit, const std::string& text) {
    status_ |= bit;
    std::fprintf(stderr, "volkitctl: %s\n", text.c_str());
    messages_.push_back(Json{{"string", text}, {"severity", "error"}});
}

void Report::warning(const std::string& text) {
    std::fprintf(stderr, "volkitctl: %s\n", text.c_str());
    messages_.push_back(Json{{"string", text}, {"severity", "warning"}});
}

void Report::print(const std::string& text) {
    if (json_) return;
    writeOut(text);
}

void Report::writeOut(const std::string& text) {
    // Flushing stdio first keeps buffered text from appearing after this direct write.
    std::fflush(stdout);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(out_, p, left);
        // A write interrupted by a signal is retried. Any other error or a zero-byte write ends
        // the output without a report.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Report::emitLine(const Json& line) { writeOut(line.dump() + "\n"); }

int Report::finish() {
    // Repeated calls return the status without writing a second document.
    if (finished_) return status_;
    finished_ = true;
    if (json_ && !streaming_) {
        Json doc = Json::object();
        doc["json_format_version"] = Json::array({1, 0});
        Json self = Json::object();
        self["version"] = Json::array({kVersionMajor, kVersionMinor, kVersionPatch});
        self["argv"] = argv_;
        self["exit_status"] = status_;
        if (!messages_.empty()) self["messages"] = messages_;
        doc["volkitctl"] = self;
        // The command's members follow the "volkitctl" member in insertion order, because
        // ordered_json keeps keys in the order they are added.
        for (auto it = data_.begin(); it != data_.end(); ++it) doc[it.key()] = it.value();
        writeOut(doc.dump(2) + "\n");
    }
    return status_;
}

}  // namespace volkitctl
