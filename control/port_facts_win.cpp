#include "control/port_facts.h"

#include <windows.h>
#include <setupapi.h>

#include <string>

namespace {

// The setup class of serial and parallel ports (Ports, devguid.h).
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// ASCII of a registry text; ports, hardware ids and services are ASCII.
std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                  b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// A text property of a device; the first entry of a list of them.
std::string property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD which) {
    wchar_t value[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, which, &type, reinterpret_cast<BYTE*>(value),
                                           sizeof value - 2 * sizeof(wchar_t), nullptr))
        return {};
    return type == REG_SZ || type == REG_MULTI_SZ ? narrow(value) : std::string();
}

}  // namespace

std::vector<PortUse> portUses(const std::vector<std::string>& paths, const SystemRoots&) {
    return std::vector<PortUse>(paths.size());
}

PortUse portUse(const std::string&, const SystemRoots&) { return {}; }

// The port's device among the system's Ports devices, by the name its
// settings give it: its hardware id tells a USB adapter's vendor:product,
// its service the driver. The system's own, a few milliseconds.
PortFacts portFacts(const std::string& path, const SystemRoots&) {
    PortFacts facts;
    facts.device = path;
    const std::string name = path.rfind(R"(\\.\)", 0) == 0 ? path.substr(4) : path;
    HDEVINFO devices = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return facts;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t port[64] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) ==
                               ERROR_SUCCESS &&
                           type == REG_SZ;
        RegCloseKey(key);
        if (!named || !sameName(narrow(port), name)) continue;
        facts.usbId = usbIdFromHardwareId(property(devices, device, SPDRP_HARDWAREID));
        facts.driver = property(devices, device, SPDRP_SERVICE);
        break;
    }
    SetupDiDestroyDeviceInfoList(devices);
    return facts;
}

PortFacts latencyFacts(const std::string& path, const SystemRoots&) {
    PortFacts facts;
    facts.device = path;
    return facts;
}
