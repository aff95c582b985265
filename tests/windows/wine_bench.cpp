/*
 * Takes the Wine setup from environment variables and links each emulator into the prefix's
 * dosdevices until the bench is destroyed.
 */
#include "tests/windows/wine_bench.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string WineBench::env(const char* name) {
    // A std::string must not be built from null, so unset and empty look alike to callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool WineBench::mustRun() { return env("CI") == "true"; }

std::string WineBench::missing(const char* programVariable) {
    if (env("TARVOLIN_WINE_SANDBOX").empty() || env("WINEPREFIX").empty() || wineRun().empty())
        return "runs inside the Wine sandbox, from scripts/check-windows.sh";
    if (env(programVariable).empty()) return std::string(programVariable) + " names no program";
    return {};
}

std::string WineBench::wineRun() { return env("TARVOLIN_WINE_RUN"); }

WineBench::WineBench() : m_prefix(env("WINEPREFIX")) {}

WineBench::~WineBench() {
    // Runs before m_bench is destroyed, so the links go first.
    for (const std::string& link : m_links) fs::remove(link);
}

EmulatorProcess& WineBench::module(int com, std::vector<std::string> args) {
    EmulatorProcess& emulator = m_bench.addEmulator(com, std::move(args));
    const std::string comLink = m_prefix + "/dosdevices/com" + std::to_string(com);
    // create_symlink throws when the name exists, as after an earlier call with the same com;
    // removing an absent link does no harm.
    fs::remove(comLink);
    fs::create_symlink(m_bench.linkPath(com), comLink);
    m_links.push_back(comLink);
    return emulator;
}
