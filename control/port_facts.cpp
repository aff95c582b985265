/*
 * Turns facts already gathered about a serial port into readable text, and picks the USB id out of
 * a hardware id string. Nothing here asks the system: the functions work only on the fields and
 * strings they are given, and empty ones add no words. The text for a port in use and the refusal
 * to open it share one list of holders, and in both the console comes before any holders.
 */
#include "control/port_facts.h"

#include <cctype>

namespace {

// "pid 812 (agetty), pid 901 (bash)"
std::string listed(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) text += (text.empty() ? "" : ", ") + holder.text();
    return text;
}

}  // namespace

std::string PortHolder::text() const {
    return "pid " + std::to_string(pid) + (name.empty() ? std::string() : " (" + name + ")");
}

std::string PortUse::text() const {
    if (console) return "the machine's console";
    if (holders.empty()) return {};
    return "in use by " + listed(holders);
}

OpenFailure PortUse::refusal() const {
    if (console) return {OpenError::Busy, "the machine's console"};
    // The default result counts as success, so a free port is not refused.
    if (holders.empty()) return {};
    return {OpenError::Busy, "held by " + listed(holders)};
}

std::string PortFacts::text(const std::string& shown) const {
    std::string text;
    const auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    for (const std::string& name : stableNames)
        if (name != shown) add(name);
    if (!usbId.empty()) add("USB " + usbId);
    if (!driver.empty()) add("driver " + driver);
    // Tests whether a value is present, not its size, so a timer of 0 ms is still listed.
    if (latencyTimerMs) add("latency timer " + std::to_string(*latencyTimerMs) + " ms");
    return text;
}

std::string slowAdapterText(const PortFacts& facts) {
    // The limit itself passes: 16 gives no text, 17 does.
    if (!facts.latencyTimerMs || *facts.latencyTimerMs <= SlowLatencyTimerMs) return {};
    std::string text = "the USB adapter's latency timer is " + std::to_string(*facts.latencyTimerMs) +
                       " ms, above " + std::to_string(SlowLatencyTimerMs) + " ms: the likely cause of late answers";
    if (!facts.latencyTimerFile.empty()) text += " (lower it: echo 1 > " + facts.latencyTimerFile + ")";
    return text;
}

std::string usbIdFromHardwareId(std::string_view id) {
    // The four hex digits after a marker, in lower case; "" without them.
    const auto digitsAfter = [&](std::string_view marker) {
        std::string digits;
        // A marker with fewer than four hex digits after it is skipped and the search goes on:
        // "VID_04&VID_0403" gives "0403". Markers match in upper case only.
        for (size_t at = id.find(marker); at != std::string_view::npos; at = id.find(marker, at + 1)) {
            digits.clear();
            for (size_t k = at + marker.size(); k < id.size() && digits.size() < 4 && std::isxdigit(static_cast<unsigned char>(id[k])); ++k)
                digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(id[k]))));
            if (digits.size() == 4) return digits;
        }
        return std::string();
    };
    const std::string vendor = digitsAfter("VID_");
    const std::string product = digitsAfter("PID_");
    return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
}
