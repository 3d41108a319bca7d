// Linked into every test program that reaches the library: kept copies of
// borrowed sectors go to a folder of this process, never to the machine's
// own state folder, and parallel test programs never share one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestStateFolder {
    std::string made;
    pid_t owner = getpid();
    TestStateFolder() {
        if (std::getenv("VOLKIT_STATE_DIR")) return;
        char name[] = "/tmp/volkit-test-state-XXXXXX";
        if (!mkdtemp(name)) return;
        made = name;
        setenv("VOLKIT_STATE_DIR", name, 1);
    }
    ~TestStateFolder() {
        // A forked child leaving must not take the parent's folder along.
        if (made.empty() || getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    }
};

const TestStateFolder g_folder;

}  // namespace
