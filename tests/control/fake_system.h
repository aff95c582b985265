#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/system_roots.h"

// A system of the test's own for the control to read: sysfs, /dev and /proc
// in a temporary folder, with the ttys, stable names, console and processes
// the test puts there, laid out as Linux lays them out. The devices behind
// the ttys are the test's own ptys; nothing of the machine is in it.
class FakeSystem {
public:
    FakeSystem() {
        char name[] = "/tmp/zd6ax-system-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
        m_top = name;
        m_roots = {m_top + "/sys", m_top + "/dev", m_top + "/proc"};
        for (const std::string& folder : {m_roots.sys, m_roots.dev, m_roots.proc}) std::filesystem::create_directory(folder);
    }
    ~FakeSystem() {
        std::error_code ignored;
        std::filesystem::remove_all(m_top, ignored);
    }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const SystemRoots& roots() const { return m_roots; }

    // A tty as sysfs shows it, described in steps:
    // Tty("ttyUSB0", pty).driver("ftdi_sio").usb("0403:6001").latencyTimer(16).
    struct Tty {
        Tty(std::string ttyName, std::string ttyDevice) : name(std::move(ttyName)), device(std::move(ttyDevice)) {}
        // The driver of the hardware below it.
        Tty& driver(std::string named) {
            driverName = std::move(named);
            return *this;
        }
        // On a USB device with this vendor:product.
        Tty& usb(std::string id) { usbId = std::move(id); return *this; }
        // A USB serial adapter's receive latency timer.
        Tty& latencyTimer(int ms) { latencyTimerMs = ms; return *this; }
        // A serial core's port with this UART type (0: no UART answers),
        // with the serial core's own port device between tty and hardware.
        Tty& uart(int type) { uartType = type; serialBase = true; return *this; }
        // No device of its own below it (tty1, console).
        Tty& virtualOnly() { virtualTty = true; return *this; }

        std::string name;
        std::string device;  // the device it stands for: a pty of the test
        std::string driverName;
        std::string usbId;
        std::optional<int> latencyTimerMs;
        std::optional<int> uartType;
        bool serialBase = false;
        bool virtualTty = false;
    };

    // The tty in sysfs (devices/..., class/tty/<name>, dev/char/<major:minor>)
    // and its node <dev>/<name>, a link to the device. The node's path.
    std::string addTty(const Tty& tty) {
        struct stat device {};
        if (::stat(tty.device.c_str(), &device) != 0) throw std::runtime_error("no device " + tty.device);
        const std::string number = std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev));
        std::string folder;
        if (tty.virtualTty) {
            folder = sys("devices/virtual/tty/" + tty.name);
        } else {
            std::string hardware = sys("devices/platform/uart-" + tty.name);
            if (!tty.usbId.empty()) {
                const std::string usb = sys("devices/usb1/1-" + tty.name);
                write(usb + "/idVendor", tty.usbId.substr(0, 4));
                write(usb + "/idProduct", tty.usbId.substr(5));
                hardware = usb + "/1-1:1.0/" + tty.name;
            }
            std::filesystem::create_directories(hardware);
            if (!tty.driverName.empty())
                link(hardware + "/driver", driver(tty.usbId.empty() ? "platform" : "usb-serial", tty.driverName));
            std::string below = hardware;
            if (tty.serialBase) {
                below = hardware + "/port0";
                std::filesystem::create_directories(below);
                link(below + "/driver", driver("serial-base", "port"));
            }
            if (tty.latencyTimerMs) write(below + "/latency_timer", std::to_string(*tty.latencyTimerMs));
            folder = below + "/tty/" + tty.name;
            std::filesystem::create_directories(folder);
            link(folder + "/device", below);
        }
        std::filesystem::create_directories(folder);
        link(folder + "/subsystem", sys("class/tty"));
        write(folder + "/dev", number);
        write(folder + "/uevent", "MAJOR=" + number.substr(0, number.find(':')) + "\nDEVNAME=" + tty.name);
        if (tty.uartType) write(folder + "/type", std::to_string(*tty.uartType));
        std::filesystem::create_directories(sys("class/tty"));
        link(sys("class/tty/" + tty.name), folder);
        std::filesystem::create_directories(sys("dev/char"));
        link(sys("dev/char/" + number), folder);
        const std::string node = m_roots.dev + "/" + tty.name;
        link(node, tty.device);
        return node;
    }

    // <dev>/serial/by-id/<name>, a link to `target`.
    std::string addStableName(const std::string& name, const std::string& target) {
        std::filesystem::create_directories(m_roots.dev + "/serial/by-id");
        const std::string path = m_roots.dev + "/serial/by-id/" + name;
        link(path, target);
        return path;
    }

    // The kernel writes its console to this tty of addTty.
    void setConsole(const std::string& ttyName) { write(sys("class/tty/console/active"), ttyName); }
    // <dev>/console, a link to `device`, as a container's console is.
    void setConsoleDevice(const std::string& device) { link(m_roots.dev + "/console", device); }

    // A process that holds `open` files, as /proc/<pid>/fd shows them; with
    // `filesHidden` its files cannot be read (another user's) and only its
    // stat line tells its controlling terminal, `terminal`.
    void addProcess(long pid, const std::string& name, const std::vector<std::string>& open,
                    std::optional<dev_t> terminal = std::nullopt, bool filesHidden = false) {
        const std::string folder = m_roots.proc + "/" + std::to_string(pid);
        std::filesystem::create_directories(folder);
        write(folder + "/comm", name);
        const unsigned long encoded =
            terminal ? (minor(*terminal) & 0xff) | (major(*terminal) << 8) | ((minor(*terminal) & ~0xffu) << 12) : 0;
        write(folder + "/stat", std::to_string(pid) + " (" + name + ") S 1 " + std::to_string(pid) + " " +
                                    std::to_string(pid) + " " + std::to_string(encoded) + " -1 4194560 0 0");
        if (filesHidden) return;
        std::filesystem::create_directories(folder + "/fd");
        for (size_t k = 0; k < open.size(); ++k) link(folder + "/fd/" + std::to_string(k + 3), open[k]);
    }

    void removeProcess(long pid) { std::filesystem::remove_all(m_roots.proc + "/" + std::to_string(pid)); }

private:
    std::string sys(const std::string& path) const { return m_roots.sys + "/" + path; }
    std::string driver(const std::string& bus, const std::string& name) const {
        const std::string folder = sys("bus/" + bus + "/drivers/" + name);
        std::filesystem::create_directories(folder);
        return folder;
    }
    static void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path);
        out << text << '\n';
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    static void link(const std::string& path, const std::string& target) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_symlink(target, path);
    }

    std::string m_top;
    SystemRoots m_roots;
};
