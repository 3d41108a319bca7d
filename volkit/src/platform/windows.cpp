// Windows: drive numbers to physical drives or image files, sleep and
// restart (the transfers are in windows_drive.cpp). Nothing else in the
// library knows which OS it runs on.
// windows.h before the headers that build on it.
#include "platform/windows_files.h"
// clang-format off
#include <winioctl.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/drive.h"
#include "platform/windows_drive.h"
#include "platform/windows_drive_list.h"

namespace volkit {
namespace windows_drives {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

bool isDevicePath(const std::string& path) { return path.rfind(kDevicePrefix, 0) == 0; }

// Opened for questions only: no read or write access, every share, so that
// it disturbs nobody and needs no rights a query does not.
UniqueHandle openForQuery(const std::string& path, DWORD access = 0) {
    return UniqueHandle(::CreateFileW(widen(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
}

template <class Out>
bool ioctl(HANDLE h, DWORD code, Out& out, const void* in = nullptr, DWORD inSize = 0) {
    DWORD got = 0;
    return ::DeviceIoControl(h, code, const_cast<void*>(in), inSize, &out, sizeof out, &got,
                             nullptr) != 0;
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) out += hexDigits(static_cast<unsigned char>(c), 2);
    return out;
}

std::string storageMake(HANDLE h) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) unsigned char buf[1024] = {};
    DWORD got = 0;
    if (!::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buf, sizeof buf,
                           &got, nullptr))
        return {};
    return storageMakeFrom(buf, std::min<std::size_t>(got, sizeof buf));
}

// Who the handle reaches, stable while it stays the same device: a physical
// drive by its make and serial (in hex, so that letter case never matters
// to the kept copies' file names on a case-blind file system), else its
// drive number; a file by its volume's serial and its file index.
std::string identityOf(HANDLE h, bool device) {
    if (device) {
        STORAGE_DEVICE_NUMBER number{};
        if (!ioctl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, number)) return {};
        const std::string make = storageMake(h);
        if (!make.empty()) return "disk/" + hexOf(make);
        return "disk-number/" + std::to_string(number.DeviceNumber);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return {};
    return "file/" + hexDigits(info.dwVolumeSerialNumber, 8) + ":" +
           hexDigits((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 16);
}

// What a physical drive is now without touching its media: its size and its
// partitions as the system knows them.
std::string deviceState(HANDLE h) {
    DISK_GEOMETRY_EX geometry{};
    if (!ioctl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, geometry)) return {};
    std::string state = std::to_string(geometry.DiskSize.QuadPart);
    struct Layout {
        DRIVE_LAYOUT_INFORMATION_EX head;
        PARTITION_INFORMATION_EX more[127];
    } layout{};
    if (ioctl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout)) {
        const DWORD count = std::min<DWORD>(layout.head.PartitionCount, 128);
        const PARTITION_INFORMATION_EX* parts = layout.head.PartitionEntry;
        for (DWORD i = 0; i < count; ++i)
            if (parts[i].PartitionLength.QuadPart > 0)
                state += " " + std::to_string(parts[i].StartingOffset.QuadPart) + "+" +
                         std::to_string(parts[i].PartitionLength.QuadPart);
    } else {
        state += " layout?";
    }
    return state;
}

std::string fileState(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return {};
    const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const auto written = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
    return std::to_string(size) + "|" + std::to_string(written);
}

// 0 when a physical drive will not tell: no conversation is safe then.
std::uint32_t sectorSizeOf(HANDLE h, bool device) {
    if (!device) return 512;
    DISK_GEOMETRY_EX geometry{};
    if (!ioctl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, geometry)) return 0;
    return geometry.Geometry.BytesPerSector;
}

struct Resolved {
    std::string path;  // empty: no drive
    std::string identity;
};

class WindowsDriveBackend final : public DriveBackend {
public:
    void resolve() override {
        drives_.clear();
        for (const std::string& path : listDrivePaths()) {
            Resolved r{path, {}};
            const UniqueHandle h = path.empty() ? UniqueHandle() : openForQuery(path);
            if (h)
                r.identity = identityOf(h.get(), isDevicePath(path));
            else
                r.path.clear();
            drives_.push_back(std::move(r));
        }
        resolved_ = true;
    }

    DrivePtr open(int n) override {
        const Resolved* r = resolvedDrive(n);
        if (!r) return nullptr;
        const bool device = isDevicePath(r->path);
        UniqueHandle h(::CreateFileW(widen(r->path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!h) return nullptr;
        // The path must still lead to the device discovery found there: a
        // request written to another disk would land in someone else's data.
        if (identityOf(h.get(), device) != r->identity) return nullptr;
        const std::uint32_t sectorSize = sectorSizeOf(h.get(), device);
        UniqueHandle mutex = conversationMutex(r->identity.empty() ? r->path : r->identity);
        return std::make_unique<WindowsDrive>(std::move(h), std::move(mutex), r->identity,
                                              sectorSize);
    }

    DriveFacts facts(int n) override {
        const Resolved* r = resolvedDrive(n);
        if (!r || r->identity.empty()) return {};
        const bool device = isDevicePath(r->path);
        // A drive's partition layout is asked with read access, when had.
        UniqueHandle h = device ? openForQuery(r->path, GENERIC_READ) : UniqueHandle();
        if (!h) h = openForQuery(r->path);
        if (!h || identityOf(h.get(), device) != r->identity) return {};
        DriveFacts f;
        f.identity = r->path + "|" + r->identity;
        f.state = device ? deviceState(h.get()) : fileState(h.get());
        if (f.state.empty()) return {};
        return f;
    }

private:
    const Resolved* resolvedDrive(int n) {
        if (!resolved_) resolve();
        if (n < 0 || static_cast<std::size_t>(n) >= drives_.size() || drives_[n].path.empty())
            return nullptr;
        return &drives_[n];
    }

    std::vector<Resolved> drives_;
    bool resolved_ = false;
};

}  // namespace

std::string storageMakeFrom(const unsigned char* descriptor, std::size_t size) {
    if (size < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return {};
    STORAGE_DEVICE_DESCRIPTOR d;
    std::memcpy(&d, descriptor, sizeof d);
    // The driver's offsets are trusted no further than the bytes it returned.
    auto field = [&](DWORD offset) {
        std::string text;
        for (std::size_t i = offset; offset != 0 && i < size && descriptor[i] != 0; ++i)
            text += static_cast<char>(descriptor[i]);
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    const std::string serial = field(d.SerialNumberOffset);
    if (serial.empty()) return {};
    return field(d.VendorIdOffset) + "|" + field(d.ProductIdOffset) + "|" + serial;
}

std::vector<std::string> drivePathsFrom(const std::optional<std::string>& setting,
                                        const std::set<int>& systemDisks) {
    std::vector<std::string> paths;
    if (setting) {
        std::size_t start = 0;
        while (true) {
            const std::size_t semi = setting->find(';', start);
            paths.push_back(setting->substr(
                start, semi == std::string::npos ? std::string::npos : semi - start));
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        return paths;
    }
    // A system disk keeps its number, so that the disks after it do not
    // change numbers when it is left out.
    for (int n = 0; n < kMaxDrives; ++n)
        paths.push_back(systemDisks.count(n) ? std::string() : drivePathOf(n));
    return paths;
}

std::vector<std::string> listDrivePaths() {
    const auto setting = environmentValue(L"VOLKIT_DRIVES");
    return drivePathsFrom(setting, setting ? std::set<int>() : systemDiskNumbers());
}

std::set<int> systemDiskNumbers() {
    std::set<int> disks;
    wchar_t windowsFolder[MAX_PATH], volume[MAX_PATH];
    const UINT n = ::GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !::GetVolumePathNameW(windowsFolder, volume, MAX_PATH))
        return disks;
    // "C:\" names the volume; "\\.\C:" opens it.
    std::wstring device = volume;
    while (!device.empty() && device.back() == L'\\') device.pop_back();
    const UniqueHandle h(::CreateFileW((L"\\\\.\\" + device).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    if (!h) return disks;
    struct Extents {
        VOLUME_DISK_EXTENTS head;
        DISK_EXTENT more[31];
    } extents{};
    if (!ioctl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, extents)) return disks;
    const DWORD count = std::min<DWORD>(extents.head.NumberOfDiskExtents, 32);
    for (DWORD i = 0; i < count; ++i)
        disks.insert(static_cast<int>(extents.head.Extents[i].DiskNumber));
    return disks;
}

}  // namespace windows_drives

DriveBackend& platformDriveBackend() {
    static windows_drives::WindowsDriveBackend backend;
    return backend;
}

void platformSleepMs(std::uint32_t ms) { ::Sleep(ms); }

bool platformReboot() {
    // A process may restart the machine only with the shutdown privilege
    // enabled in its token; an administrator has it, disabled.
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
        return false;
    const windows_drives::UniqueHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
        return false;
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) ||
        ::GetLastError() != ERROR_SUCCESS)
        return false;
    return ::ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION |
                                           SHTDN_REASON_MINOR_RECONFIG |
                                           SHTDN_REASON_FLAG_PLANNED) != 0;
}

}  // namespace volkit
