#include "control/port_claim.h"

#include <windows.h>

#include <string>

#include "control/device_name.h"
#include "control/port_claim_win.h"

namespace {

void* openPort(const wchar_t* name) {
    // No sharing: the system refuses the port to everyone else while it is
    // ours. Overlapped, so a wait for input can be given up and the port
    // can be read and written while such a wait is pending.
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

port_claim_win::OpenCall openCall = openPort;

// The name as the system takes it: UTF-8, or else the program's code page,
// which is what the environment gives a program that reads it as bytes.
std::wstring wide(const std::string& name) {
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int size = MultiByteToWideChar(codePage, flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
        if (size <= 0) continue;
        std::wstring text(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(codePage, flags, name.data(), static_cast<int>(name.size()), text.data(), size);
        return text;
    }
    return {};
}

// The system's own words for an error, without the line break it ends with.
std::string systemText(DWORD error) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = size && text ? std::string(text, size) : std::string();
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return (words.empty() ? std::string("error") : words) + " (error " + std::to_string(error) + ")";
}

OpenFailure failureOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
        return {OpenError::Missing, {}};
    // Windows answers a port that another program has open with "access
    // denied"; there are no permissions on a port to be refused.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return {OpenError::Busy, PortClaim::holderOf({})};
    case ERROR_PRIVILEGE_NOT_HELD:
        return {OpenError::PermissionDenied, {}};
    default:
        return {OpenError::Other, systemText(error)};
    }
}

// Whether an open handle is a serial port, and what it is when not.
std::string notAPort(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return "a regular file";
    case FILE_TYPE_PIPE:
        return "a pipe";
    case FILE_TYPE_CHAR: {
        DCB settings{};
        settings.DCBlength = sizeof settings;
        COMMPROP properties{};
        if (GetCommState(handle, &settings) && GetCommProperties(handle, &properties)) return {};
        return "a character device";
    }
    default:
        return "not a device";
    }
}

}  // namespace

void port_claim_win::setOpenCall(OpenCall call) { openCall = call ? call : openPort; }

OpenFailure PortClaim::take(const std::string& path) {
    release();
    if (!isAbsoluteDeviceName(path)) return {OpenError::NotAbsolute, {}};
    const std::wstring name = wide(path);
    if (name.empty() || name.find(L'\0') != std::wstring::npos) return {OpenError::Missing, "not a valid name"};

    HANDLE handle = openCall(name.c_str());
    if (handle == INVALID_HANDLE_VALUE) return failureOf(GetLastError());
    if (const std::string what = notAPort(handle); !what.empty()) {
        CloseHandle(handle);
        return {OpenError::NotATerminal, what};
    }
    m_handle = reinterpret_cast<Handle>(handle);
    m_devicePath = path;
    return {};
}

void PortClaim::release() {
    if (held()) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = NoHandle;
    m_devicePath.clear();
    m_device = 0;
}

// The claim's handle is the line's own: there is no second open to compare.
bool PortClaim::isSameDevice(Handle handle) const { return held() && handle == m_handle; }

std::string PortClaim::holderOf(const std::string&) { return "holder unknown"; }
