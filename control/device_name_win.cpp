#include "control/device_name.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// "\\.\COM12" and "\\?\..." name devices straight in the object namespace;
// a bare "COM3" works only up to COM9, and "C:..." or "x\y" are files.
bool isAbsoluteDeviceName(std::string_view name) {
    return (startsWith(name, R"(\\.\)") || startsWith(name, R"(\\?\)")) && name.size() > 4;
}

bool backslashEscapes(std::string_view rest) {
    if (rest.empty()) return false;
    const char next = rest.front();
    return next == ',' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

std::string deviceKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

std::string_view exampleDeviceName() { return R"(\\.\COM1)"; }
