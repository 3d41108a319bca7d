// What one run tells its caller: the exit bits, the one-line messages, and
// with --json the document written once at the end.
//
// The library traces on standard output. With --json the run keeps the
// real standard output for the document alone and points fd 1 at standard
// error for everything else, so a trace can never corrupt the JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace volkitctl {

using Json = nlohmann::ordered_json;

class Report {
public:
    Report(bool json, std::vector<std::string> argv);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool json() const { return json_; }
    // The command's own members of the document.
    Json& data() { return data_; }

    // A one-line message on standard error (and in messages[] with --json),
    // and its bit in the exit status.
    void error(int bit, const std::string& text);
    void warning(const std::string& text);
    void raise(int bit) { status_ |= bit; }
    int status() const { return status_; }

    // Human output: plain text on standard output; nothing with --json.
    void print(const std::string& text);

    // Writes the document (with --json) and gives the exit status.
    int finish();

    // One line at once, for the monitor's stream of events; a streaming
    // report writes no document at the end.
    void emitLine(const Json& line);
    void emitText(const std::string& line) { writeOut(line + "\n"); }
    void setStreaming() { streaming_ = true; }

private:
    void writeOut(const std::string& text);

    bool json_;
    std::vector<std::string> argv_;
    int status_ = 0;
    int out_ = 1;  // where the document goes
    Json data_ = Json::object();
    Json messages_ = Json::array();
    bool finished_ = false;
    bool streaming_ = false;
};

}  // namespace volkitctl
