// Linked into every test program that reaches the library: kept copies of
// borrowed sectors go to a folder of this process, never to the machine's
// own state folder, and parallel test programs never share one.
#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

#ifdef _WIN32
int processId() { return _getpid(); }

// A new folder of this process under the temporary folder; empty on failure.
std::string makeFolder() {
    std::error_code ec;
    const auto parent = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto p = parent / ("volkit-test-state-" + std::to_string(processId()) + "-" +
                                 std::to_string(attempt));
        if (std::filesystem::create_directory(p, ec)) return p.string();
    }
    return {};
}

void setSetting(const std::string& value) { _putenv_s("VOLKIT_STATE_DIR", value.c_str()); }
#else
int processId() { return getpid(); }

std::string makeFolder() {
    char name[] = "/tmp/volkit-test-state-XXXXXX";
    return mkdtemp(name) ? name : std::string();
}

void setSetting(const std::string& value) { setenv("VOLKIT_STATE_DIR", value.c_str(), 1); }
#endif

struct TestStateFolder {
    std::string made;
    int owner = processId();
    TestStateFolder() {
        if (std::getenv("VOLKIT_STATE_DIR")) return;
        made = makeFolder();
        if (!made.empty()) setSetting(made);
    }
    ~TestStateFolder() {
        // A forked child leaving must not take the parent's folder along.
        if (made.empty() || processId() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    }
};

const TestStateFolder g_folder;

}  // namespace
