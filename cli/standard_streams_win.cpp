#include "cli/standard_streams.h"

#include <windows.h>

#include <string>

// Windows' standard handles are no small numbers a port could take over: a
// handle the program was started without stays missing, and a missing
// standard output makes every result fail.
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// All of `text` to `handle`, or the error that stopped it (0 when done).
DWORD writeAll(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = text.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(text.size());
        if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) return GetLastError();
        text.remove_prefix(written);
    }
    return 0;
}

std::string errorText(DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return "the reader went away";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "no space left on the device";
    default:
        return "Windows error " + std::to_string(error);
    }
}

}  // namespace

// What a Windows console program's C runtime writes in text mode, to a
// console, a file or a pipe alike.
const std::string_view StandardStreams::LineEnd = "\r\n";

bool StandardStreams::takeStreams() { return !usable(GetStdHandle(STD_OUTPUT_HANDLE)); }

std::string StandardStreams::writeOutput(std::string_view text) {
    const DWORD error = writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text);
    return error ? errorText(error) : std::string();
}

std::string StandardStreams::writeError(std::string_view text) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (!usable(handle)) return "standard error is closed";
    const DWORD error = writeAll(handle, text);
    return error ? errorText(error) : std::string();
}

// A pipe's writing end cannot ask whether its reader is still there without
// writing: the next result's failed write tells.
bool StandardStreams::readerGone() { return m_outputClosed; }
