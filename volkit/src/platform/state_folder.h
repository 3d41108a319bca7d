// The folder where the library keeps what must outlive the process, and the
// few file steps that make writes there survive a power cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace volkit {

// Where the library keeps state: VOLKIT_STATE_DIR when set (created if
// missing), else on Linux /var/lib/volkit when it exists and is writable or
// can be created, else $XDG_STATE_HOME/volkit, else
// $HOME/.local/state/volkit; on Windows "volkit" in the user's local
// application data folder. Empty when none can be used. Resolved on every
// call: nothing is cached.
std::string stateFolder();

// The rule itself, with its inputs given. A folder it picks exists when it
// returns (missing ones are created private to the user). A VOLKIT_STATE_DIR
// that cannot be used yields empty rather than another folder: copies kept
// there would never be found by a run that honours the setting. Empty or
// relative XDG_STATE_HOME, HOME and local application data count as unset.
std::string chooseStateFolder(const char* envStateDir, const std::string& varLibDir,
                              const char* xdgStateHome, const char* home);                // Linux
std::string chooseStateFolder(const char* envStateDir, const std::string& localAppData);  // Windows

namespace state_files {

using Bytes = std::vector<std::uint8_t>;

// Makes path a folder, creating it and any missing parents (private to the
// user); each new entry is made lasting in its parent. True when path is a
// folder.
bool makeFolder(const std::string& path);
// The whole content of a regular file of at most limit bytes; nullopt when it
// is missing, something else (a link is not followed), or larger.
std::optional<Bytes> readSmallFile(const std::string& path, std::size_t limit);
// Makes data the content of folder/name so that a crash or power cut leaves
// the old content or the new one, whole: the data goes to a temporary file
// in the folder, is synced and renamed over the old file, and the rename is
// made lasting. False when any step fails; nothing is left under the final
// name then but what was there, and the temporary file is removed.
bool replaceFile(const std::string& folder, const std::string& name,
                 std::span<const std::uint8_t> data);
// The names in a folder but "." and "..", in no particular order.
std::vector<std::string> folderEntries(const std::string& folder);
// Syncs to stable storage made through the steps above since the process
// started.
std::uint64_t syncCount();

}  // namespace state_files
}  // namespace volkit
