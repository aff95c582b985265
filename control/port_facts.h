#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/open_error.h"
#include "control/system_roots.h"

// What the system can say of a serial device without opening it.

// Another process that has the device open, or as its terminal.
struct PortHolder {
    long pid = 0;
    std::string name;  // its command name ("agetty"); empty where unknown
    // "pid 812 (agetty)"
    std::string text() const;
};

// Whether a device belongs to someone else: the machine's console, which is
// never probed, or a device that other processes hold open, with or without
// a lock (on Linux found the way fuser finds them, through the process
// table). Nothing is ever found on Windows, whose exclusive open refuses a
// held port by itself.
struct PortUse {
    bool console = false;
    std::vector<PortHolder> holders;

    bool taken() const { return console || !holders.empty(); }
    // "the machine's console", "in use by pid 812 (agetty)"; "" when free.
    std::string text() const;
    // How an open of it is refused: busy, "held by pid 812 (agetty)" or
    // "the machine's console".
    OpenFailure refusal() const;
};

// A device is seen as held only when its holder is still there this long
// after it was first seen: a program that opens a port for a moment (a
// module emulator clearing its line, a modem prober passing by) does not
// make it busy.
inline constexpr int HolderRecheckMs = 25;

// The use of the device that `path` leads to; of each path in one look at the
// process table for `paths`. A path that leads to no character device is free
// here: opening it says what it is.
PortUse portUse(const std::string& path, const SystemRoots& roots);
std::vector<PortUse> portUses(const std::vector<std::string>& paths, const SystemRoots& roots);

// What a port is, for `tarvolin-cli ports` and the trace; each field empty
// where the system does not say.
struct PortFacts {
    std::string device;                  // the device itself, links resolved ("/dev/ttyUSB0")
    std::vector<std::string> stableNames;  // links to it that outlive a replug (/dev/serial/by-id/...)
    std::string usbId;                   // the USB device's vendor:product ("0403:6001")
    std::string driver;                  // "ftdi_sio", "cdc_acm", "serial"
    std::optional<int> latencyTimerMs;   // a USB serial adapter's receive latency timer
    std::string latencyTimerFile;        // where it is set (Linux: its sysfs file)

    // "/dev/serial/by-id/usb-..., USB 0403:6001, driver ftdi_sio, latency
    // timer 16 ms", leaving out `shown` (the name the line already gives);
    // "" when nothing is known.
    std::string text(const std::string& shown = {}) const;
};

PortFacts portFacts(const std::string& path, const SystemRoots& roots);
// Only the latency timer, which the control reads each time a port opens (a
// few files of sysfs on Linux; nothing on Windows, where the rest would
// cost a device enumeration).
PortFacts latencyFacts(const std::string& path, const SystemRoots& roots);

// A USB adapter holds received bytes back for its latency timer: up to 16 ms
// fits the module link's reply window; a longer one makes answers late.
inline constexpr int SlowLatencyTimerMs = 16;
// For a timer above SlowLatencyTimerMs: "the USB adapter's latency timer is
// 32 ms, above 16 ms: the likely cause of late answers (lower it: echo 1 >
// /sys/.../latency_timer)"; "" otherwise.
std::string slowAdapterText(const PortFacts& facts);

// Windows: the "vvvv:pppp" of a device's hardware id
// ("USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\VID_0403+PID_6001+A5..."), in
// lower case; "" where it names none.
std::string usbIdFromHardwareId(std::string_view id);

// Unix: the serial ports of the system as paths below roots.dev, in no
// particular order: each tty that sysfs shows on a device of its own, but
// not a serial core's port that no hardware answers (type 0).
std::vector<std::string> serialDevices(const SystemRoots& roots);
