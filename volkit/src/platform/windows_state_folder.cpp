// The state folder rule and durable file steps (Windows).
#include "platform/windows_files.h"
// clang-format off
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/state_folder.h"

namespace volkit {
namespace state_files {

namespace {

using windows_drives::UniqueHandle;
using windows_drives::widen;

std::atomic<std::uint64_t> g_syncs{0};
std::atomic<std::uint64_t> g_tempCount{0};

// Windows refuses a rename over a file that anyone has open, even for a
// moment (a reader, another keeper): it is tried again for up to this long.
constexpr DWORD kRenameWaitMs = 2000;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring parentOf(std::wstring path) {
    while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    path.resize(cut);
    // "C:" alone is the current folder of the drive, "C:\" its root.
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    return path;
}

DWORD attributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool isFolder(const std::wstring& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeFolderW(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD a = attributesOf(path);
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring parent = parentOf(path);
    if (!parent.empty() && parent != path && !makeFolderW(parent)) return false;
    // The new folder takes its parent's permissions; under the local
    // application data folder that is the user alone.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path);
}

bool writeAll(HANDLE h, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
        DWORD wrote = 0;
        if (!::WriteFile(h, data.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

bool syncHandle(HANDLE h) {
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::FlushFileBuffers(h) != 0;
}

// A temporary file in a folder, removed on destruction unless it was renamed.
class TempFile {
public:
    explicit TempFile(const std::wstring& folder) {
        for (int attempt = 0; attempt < 100 && !handle_; ++attempt) {
            const std::string name =
                ".keep-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(g_tempCount.fetch_add(1, std::memory_order_relaxed));
            path_ = folder + L"\\" + widen(name);
            handle_ = UniqueHandle(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!handle_ && ::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (!handle_) path_.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        handle_.reset();
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }

    explicit operator bool() const { return !path_.empty(); }
    HANDLE handle() const { return handle_.get(); }
    bool close() { return handle_.reset(); }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on disk: Windows has
    // no folder to sync.
    bool renameTo(const std::wstring& target) {
        const ULONGLONG start = ::GetTickCount64();
        while (true) {
            if (::MoveFileExW(path_.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                path_.clear();
                return true;
            }
            const DWORD e = ::GetLastError();
            if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) ||
                ::GetTickCount64() - start > kRenameWaitMs)
                return false;
            ::Sleep(1);
        }
    }

private:
    std::wstring path_;
    UniqueHandle handle_;
};

}  // namespace

bool makeFolder(const std::string& path) { return makeFolderW(widen(path)); }

std::optional<Bytes> readSmallFile(const std::string& path, std::size_t limit) {
    // Every share, so that a keeper's rename over the file waits only for
    // this read; a link is opened as itself and then refused, as on Linux.
    const UniqueHandle h(::CreateFileW(
        widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nFileSizeHigh != 0 || info.nFileSizeLow > limit)
        return std::nullopt;
    // One byte more than the limit shows a file that grew since it was asked.
    Bytes data(limit + 1);
    std::size_t got = 0;
    while (got < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, 1u << 20));
        if (!::ReadFile(h.get(), data.data() + got, want, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    if (got > limit) return std::nullopt;
    data.resize(got);
    return data;
}

bool replaceFile(const std::string& folder, const std::string& name,
                 std::span<const std::uint8_t> data) {
    const std::wstring wfolder = widen(folder);
    TempFile temp(wfolder);
    return temp && writeAll(temp.handle(), data) && syncHandle(temp.handle()) && temp.close() &&
           temp.renameTo(wfolder + L"\\" + widen(name));
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(widen(folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = windows_drives::narrow(found.cFileName);
        if (n != "." && n != "..") names.push_back(n);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

std::uint64_t syncCount() { return g_syncs.load(std::memory_order_relaxed); }

}  // namespace state_files

namespace {

// "X:\..." or "\\server\share\...": a folder that does not depend on the
// working folder.
bool absolute(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
    return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
           (path[1] == '\\' || path[1] == '/');
}

std::string localAppDataFolder() {
    PWSTR raw = nullptr;
    std::string folder;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw) == S_OK)
        folder = windows_drives::narrow(raw);
    ::CoTaskMemFree(raw);
    return folder;
}

}  // namespace

std::string chooseStateFolder(const char* envStateDir, const std::string& localAppData) {
    if (envStateDir && *envStateDir) {
        const std::string chosen = envStateDir;
        return state_files::makeFolder(chosen) ? chosen : std::string();
    }
    if (!absolute(localAppData)) return {};
    const std::string chosen = localAppData + "\\volkit";
    return state_files::makeFolder(chosen) ? chosen : std::string();
}

std::string stateFolder() {
    const auto setting = windows_drives::environmentValue(L"VOLKIT_STATE_DIR");
    return chooseStateFolder(setting ? setting->c_str() : nullptr,
                             setting && !setting->empty() ? std::string() : localAppDataFolder());
}

}  // namespace volkit
