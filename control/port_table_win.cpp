#include "control/port_table.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The serial ports the system knows now: HARDWARE\DEVICEMAP\SERIALCOMM maps
// each port driver's device to its name ("COM7"), and lists a port only while
// it is there, so an unplugged adapter's port is not offered.
std::vector<std::string> systemPortNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameSize = static_cast<DWORD>(std::size(valueName));
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);  // room for a terminator the value may lack
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, valueName, &valueNameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        std::string name;
        for (const wchar_t* c = data; *c; ++c) {
            // Port names are ASCII; anything else cannot be a COM<n> name.
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        }
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

}  // namespace

PortTable PortTable::fromSystem(const SystemRoots&) { return fromPortNames(systemPortNames()); }
