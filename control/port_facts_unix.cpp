#include "control/port_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

// A device as the system tells it apart: by its device number, and a pty's
// also by the devpts it lives in, as every devpts (each container has its
// own) numbers its ptys from 0 again.
struct DeviceId {
    dev_t rdev = 0;
    dev_t fileSystem = 0;
    bool pty = false;

    bool sameAs(const DeviceId& other) const {
        return rdev == other.rdev && (!pty || !other.pty || fileSystem == other.fileSystem);
    }
};

// The majors of Unix 98 pty slaves (/dev/pts/N).
constexpr unsigned PtySlaveMajor = 136;
constexpr unsigned PtySlaveMajors = 8;

std::optional<DeviceId> idOf(const struct stat& file) {
    if (!S_ISCHR(file.st_mode)) return std::nullopt;
    const unsigned deviceMajor = major(file.st_rdev);
    return DeviceId{file.st_rdev, file.st_dev, deviceMajor >= PtySlaveMajor && deviceMajor < PtySlaveMajor + PtySlaveMajors};
}

// The character device that `path` leads to, links followed.
std::optional<DeviceId> deviceAt(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return std::nullopt;
    return idOf(file);
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::string linkTarget(const std::string& path) {
    char target[4096];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}

bool exists(const std::string& path) {
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "4:64", as sysfs gives a device number.
std::optional<dev_t> deviceNumber(const std::string& text) {
    std::istringstream in(text);
    unsigned deviceMajor = 0, deviceMinor = 0;
    char colon = 0;
    if (!(in >> deviceMajor >> colon >> deviceMinor) || colon != ':') return std::nullopt;
    return makedev(deviceMajor, deviceMinor);
}

// The machine's console: the ttys the kernel writes its console to, and
// /dev/console itself where that is a device of its own rather than the
// kernel's console device (5:1): a container's console is a pty put there.
std::vector<DeviceId> consoles(const SystemRoots& roots) {
    std::vector<DeviceId> found;
    std::istringstream names(firstLine(roots.sys + "/class/tty/console/active"));
    for (std::string name; names >> name;)
        if (const std::optional<dev_t> number = deviceNumber(firstLine(roots.sys + "/class/tty/" + name + "/dev")))
            found.push_back({*number, 0, false});
    if (const std::optional<DeviceId> console = deviceAt(roots.dev + "/console"); console && console->rdev != makedev(5, 1))
        found.push_back(*console);
    return found;
}

bool isConsole(const DeviceId& device, const std::vector<DeviceId>& consoleDevices) {
    return std::any_of(consoleDevices.begin(), consoleDevices.end(),
                       [&](const DeviceId& console) { return console.sameAs(device); });
}

// The controlling terminal of a process, from its stat line: the field after
// the session, after the command name in parentheses (which may hold blanks
// and parentheses itself).
std::optional<dev_t> controllingTerminal(const std::string& statLine) {
    const size_t end = statLine.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(statLine.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) return std::nullopt;
    // The kernel's encoding of a device number in 32 bits.
    const auto value = static_cast<unsigned long>(terminal);
    return makedev((value >> 8) & 0xfff, (value & 0xff) | ((value >> 12) & 0xfff00));
}

// Whether the process of /proc/<pid> holds each of `devices` (see
// holderPids).
void lookAtProcess(const std::string& folder, const std::vector<DeviceId>& devices, std::vector<bool>& holds) {
    const int files = ::open((folder + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (files < 0) {
        if (const std::optional<dev_t> terminal = controllingTerminal(firstLine(folder + "/stat")))
            for (size_t k = 0; k < devices.size(); ++k)
                if (!devices[k].pty && devices[k].rdev == *terminal) holds[k] = true;
        return;
    }
    DIR* dir = ::fdopendir(files);
    if (!dir) {
        ::close(files);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[8];
        const ssize_t size = ::readlinkat(files, entry->d_name, target, sizeof target);
        struct stat file {};
        if (size < 5 || std::string_view(target, 5) != "/dev/" || ::fstatat(files, entry->d_name, &file, 0) != 0)
            continue;
        const std::optional<DeviceId> open = idOf(file);
        for (size_t k = 0; k < devices.size(); ++k)
            if (open && devices[k].sameAs(*open)) holds[k] = true;
    }
    ::closedir(dir);
}

// The look at the process table takes a few milliseconds on one thread for
// a few hundred processes, nearly all of it in the kernel: shared among
// this many threads, each open of a port waits a third of that.
constexpr unsigned MaxLookers = 4;

// For each device, the pids of the other processes that hold it: an open
// file on it, as fuser finds them through the links of /proc/<pid>/fd, and
// where this process may not see another's files (another user's, without
// root), a device that is its controlling terminal (not told for ptys, whose
// numbers repeat across devpts instances). Only a file below /dev is looked
// at: device nodes live there, and a look at a file elsewhere could wait on
// a file server that does not answer.
std::vector<std::vector<long>> holderPids(const std::vector<DeviceId>& devices, const std::string& proc) {
    std::vector<std::string> pids;
    const std::string own = std::to_string(::getpid());
    for (std::string& pid : entries(proc))
        if (pid != own && allDigits(pid) && pid.size() < 10) pids.push_back(std::move(pid));

    const size_t lookers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, MaxLookers);
    std::vector<std::vector<std::vector<long>>> found(lookers, std::vector<std::vector<long>>(devices.size()));
    std::atomic<size_t> next = 0;
    const auto look = [&](size_t looker) {
        std::vector<bool> holds(devices.size());
        for (size_t k; (k = next++) < pids.size();) {
            std::fill(holds.begin(), holds.end(), false);
            lookAtProcess(proc + "/" + pids[k], devices, holds);
            for (size_t d = 0; d < devices.size(); ++d)
                if (holds[d]) found[looker][d].push_back(std::stol(pids[k]));
        }
    };
    std::vector<std::thread> helpers;
    for (size_t looker = 1; looker < lookers; ++looker) {
        try {
            helpers.emplace_back(look, looker);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the others take its share
        }
    }
    look(0);
    for (std::thread& helper : helpers) helper.join();

    std::vector<std::vector<long>> pidsHolding(devices.size());
    for (const std::vector<std::vector<long>>& byLooker : found)
        for (size_t d = 0; d < devices.size(); ++d)
            pidsHolding[d].insert(pidsHolding[d].end(), byLooker[d].begin(), byLooker[d].end());
    for (std::vector<long>& holding : pidsHolding) std::sort(holding.begin(), holding.end());
    return pidsHolding;
}

// The device's own folder in sysfs, which /sys/dev/char/<major>:<minor>
// leads to.
std::optional<std::string> sysfsFolder(const DeviceId& device, const SystemRoots& roots) {
    return realPath(roots.sys + "/dev/char/" + std::to_string(major(device.rdev)) + ":" +
                    std::to_string(minor(device.rdev)));
}

// Whether the device is a terminal: a pty, or what sysfs files as a tty.
bool isTerminal(const DeviceId& device, const SystemRoots& roots) {
    if (device.pty) return true;
    const std::optional<std::string> folder = sysfsFolder(device, roots);
    return folder && baseName(linkTarget(*folder + "/subsystem")) == "tty";
}

// The first answer that `ask` gives for a folder from `folder` up the tree,
// staying below `top`; "" when none gives one.
template <typename Ask>
std::string firstUpTheTree(std::string folder, const std::string& top, Ask ask) {
    for (; folder.size() > top.size() && folder.compare(0, top.size(), top) == 0; folder = parentOf(folder))
        if (std::string answer = ask(folder); !answer.empty()) return answer;
    return {};
}

// The driver of the hardware below a tty: the first one up the tree from
// its device, passing over a serial core's own port device ("port", which
// newer kernels put between a UART's tty and its hardware).
std::string driverBelow(const std::string& folder, const std::string& top) {
    return firstUpTheTree(folder, top, [](const std::string& at) {
        const std::string driver = linkTarget(at + "/driver");
        if (driver.empty() || driver.find("/serial-base/") != std::string::npos) return std::string();
        return baseName(driver);
    });
}

// "0403:6001" of the USB device the tty hangs off, up the tree from it.
std::string usbIdBelow(const std::string& folder, const std::string& top) {
    return firstUpTheTree(folder, top, [](const std::string& at) {
        const std::string vendor = firstLine(at + "/idVendor");
        const std::string product = firstLine(at + "/idProduct");
        return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
    });
}

}  // namespace

std::vector<PortUse> portUses(const std::vector<std::string>& paths, const SystemRoots& roots) {
    std::vector<PortUse> uses(paths.size());
    std::vector<DeviceId> devices;
    std::vector<size_t> whose;  // the path of each device looked for
    const std::vector<DeviceId> consoleDevices = consoles(roots);
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::optional<DeviceId> device = deviceAt(paths[k]);
        // Only a terminal is a line someone may be using; any other device
        // (/dev/null, which every program holds) is refused as what it is.
        if (!device || !isTerminal(*device, roots)) continue;
        if (isConsole(*device, consoleDevices)) {
            uses[k].console = true;
            continue;
        }
        devices.push_back(*device);
        whose.push_back(k);
    }
    if (devices.empty()) return uses;

    std::vector<std::vector<long>> held = holderPids(devices, roots.proc);
    if (std::all_of(held.begin(), held.end(), [](const std::vector<long>& pids) { return pids.empty(); })) return uses;
    // Only who is still there a moment later counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(HolderRecheckMs));
    const std::vector<std::vector<long>> again = holderPids(devices, roots.proc);
    for (size_t d = 0; d < devices.size(); ++d) {
        for (const long pid : held[d])
            if (std::find(again[d].begin(), again[d].end(), pid) != again[d].end())
                uses[whose[d]].holders.push_back({pid, firstLine(roots.proc + "/" + std::to_string(pid) + "/comm")});
    }
    return uses;
}

PortUse portUse(const std::string& path, const SystemRoots& roots) { return portUses({path}, roots).front(); }

namespace {

// A USB serial adapter's latency timer, in its tty's device folder in sysfs.
void readLatencyTimer(const std::string& folder, const SystemRoots& roots, PortFacts& facts) {
    const std::string timer = firstLine(folder + "/device/latency_timer");
    if (!allDigits(timer) || timer.size() > 5) return;
    facts.latencyTimerMs = std::stoi(timer);
    facts.latencyTimerFile = roots.sys + "/class/tty/" + baseName(folder) + "/device/latency_timer";
}

}  // namespace

PortFacts latencyFacts(const std::string& path, const SystemRoots& roots) {
    PortFacts facts;
    facts.device = realPath(path).value_or(path);
    if (const std::optional<DeviceId> device = deviceAt(path))
        if (const std::optional<std::string> folder = sysfsFolder(*device, roots)) readLatencyTimer(*folder, roots, facts);
    return facts;
}

PortFacts portFacts(const std::string& path, const SystemRoots& roots) {
    PortFacts facts;
    facts.device = realPath(path).value_or(path);
    const std::optional<DeviceId> device = deviceAt(path);
    if (!device) return facts;

    const std::string byId = roots.dev + "/serial/by-id";
    for (const std::string& name : entries(byId)) {
        const std::optional<DeviceId> target = deviceAt(byId + "/" + name);
        if (target && target->sameAs(*device))
            facts.stableNames.push_back(byId + "/" + name);
    }
    std::sort(facts.stableNames.begin(), facts.stableNames.end());

    const std::optional<std::string> folder = sysfsFolder(*device, roots);
    const std::optional<std::string> top = realPath(roots.sys);
    if (!folder || !top) return facts;
    if (const std::optional<std::string> below = realPath(*folder + "/device")) {
        facts.driver = driverBelow(*below, *top);
        facts.usbId = usbIdBelow(*below, *top);
    }
    readLatencyTimer(*folder, roots, facts);
    return facts;
}

std::vector<std::string> serialDevices(const SystemRoots& roots) {
    std::vector<std::string> paths;
    const std::string ttys = roots.sys + "/class/tty";
    for (const std::string& name : entries(ttys)) {
        const std::string folder = ttys + "/" + name;
        // Virtual terminals, the console and the pty master have no device
        // of their own below them.
        if (!exists(folder + "/device")) continue;
        // A serial core's port that no UART answers: the legacy ttyS1 to
        // ttyS31 of a PC that has one serial port or none.
        const std::string type = firstLine(folder + "/type");
        if (type == "0") continue;
        std::string node = name;
        std::ifstream uevent(folder + "/uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8) node = line.substr(8);
        paths.push_back(roots.dev + "/" + node);
    }
    return paths;
}
