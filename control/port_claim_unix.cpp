#include "control/port_claim.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// What may be done about a device this user may not open: the group that
// may open it and how to join that group (a serial adapter's device belongs
// to "dialout" on Debian), or else who may.
std::string accessAdvice(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return {};
    const group* owners = ::getgrgid(file.st_gid);
    const std::string groupName = owners ? owners->gr_name : std::to_string(file.st_gid);
    if ((file.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && owners)
        return "group " + groupName + " may open it: sudo usermod -aG " + groupName + " $USER, then log in again";
    const passwd* owner = ::getpwuid(file.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
    return "owner " + (owner ? std::string(owner->pw_name) : std::to_string(file.st_uid)) + ", group " + groupName +
           ", mode " + mode;
}

OpenFailure failureOf(int error, const std::string& path) {
    if (error == EACCES) return {OpenError::PermissionDenied, accessAdvice(path)};
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
        return {OpenError::Missing, {}};
    case EACCES:
    case EPERM:
    case EROFS:
        return {OpenError::PermissionDenied, {}};
    default:
        return {OpenError::Other, std::strerror(error)};
    }
}

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a device";
}

// The holder of a flock or record lock on the file, from the kernel's table
// of locks (Linux; elsewhere there is no such table and nothing is found).
std::optional<long> lockHolder(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF"; "1: -> ..." waits for a lock.
        std::istringstream fields(line);
        std::string id, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> id >> kind) || kind == "->") continue;
        if (fields >> mode >> access >> pid >> where && where == wanted && pid > 0) return pid;
    }
    return std::nullopt;
}

// The owner of a lock file in the old UUCP manner, as serial programs and Qt
// leave it: LCK..<device name below /dev, '/' as '_'> in one of the usual lock
// folders, its first line the holder's process id.
std::optional<long> lockFileHolder(const std::string& devicePath) {
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    for (char& c : name)
        if (c == '/') c = '_';
    std::string folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                             "/var/tmp", "/var/lock/lockdev", "/run/lock", ""};
    if (const char* temp = std::getenv("TMPDIR")) folders[std::size(folders) - 1] = temp;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::ifstream file(folder + "/LCK.." + name);
        long pid = 0;
        if (file >> pid && pid > 0) return pid;
    }
    return std::nullopt;
}

std::string processName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

OpenFailure PortClaim::take(const std::string& path) {
    release();
    if (path.empty() || path.front() != '/') return {OpenError::NotAbsolute, {}};

    // The device itself, not a link to it: a lock file is named after it,
    // and every later step sees the same file.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return failureOf(errno, path);
    std::string device(resolved);
    std::free(resolved);

    struct stat file {};
    if (::stat(device.c_str(), &file) != 0) return failureOf(errno, device);
    if (!S_ISCHR(file.st_mode)) return {OpenError::NotATerminal, kindOf(file.st_mode)};

    int fd = -1;
    do fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // EBUSY: another process set the device's exclusive flag.
        if (error == EBUSY) return {OpenError::Busy, holderOf(device)};
        return failureOf(error, device);
    }
    const auto refuse = [&](OpenError error, std::string detail) {
        ::close(fd);
        return OpenFailure{error, std::move(detail)};
    };
    if (::fstat(fd, &file) != 0 || !S_ISCHR(file.st_mode)) return refuse(OpenError::NotATerminal, {});
    if (!::isatty(fd)) return refuse(OpenError::NotATerminal, "a character device");
    // Where the file system keeps no flocks, the exclusive flag and the lock
    // file are the guards left.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return refuse(OpenError::Busy, holderOf(device));

    m_handle = fd;
    m_devicePath = std::move(device);
    m_device = file.st_rdev;
    return {};
}

void PortClaim::release() {
    if (held()) ::close(static_cast<int>(m_handle));  // the flock goes with the descriptor
    m_handle = NoHandle;
    m_devicePath.clear();
    m_device = 0;
}

bool PortClaim::isSameDevice(Handle fd) const {
    struct stat file {};
    return held() && fd >= 0 && ::fstat(static_cast<int>(fd), &file) == 0 && S_ISCHR(file.st_mode) && file.st_rdev == m_device;
}

std::string PortClaim::holderOf(const std::string& devicePath) {
    struct stat file {};
    std::optional<long> pid;
    if (::stat(devicePath.c_str(), &file) == 0) pid = lockHolder(file);
    if (!pid) pid = lockFileHolder(devicePath);
    if (!pid) return "holder unknown";
    const std::string name = processName(*pid);
    return "held by pid " + std::to_string(*pid) + (name.empty() ? "" : " (" + name + ")");
}
