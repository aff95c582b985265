#include "tests/windows/wine_bench.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

std::string WineBench::env(const char* name) {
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

WineBench::WineBench() : m_prefix(env("WINEPREFIX")) {
    char folder[] = "/tmp/tarvolin-wine-bench-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("no folder for the modules' links");
    m_dir = folder;
}

WineBench::~WineBench() {
    m_modules.clear();
    for (const std::string& link : m_links) fs::remove(link);
    fs::remove_all(m_dir);
}

EmulatorProcess& WineBench::module(int com, std::vector<std::string> args) {
    const std::string link = m_dir + "/com" + std::to_string(com);
    args.insert(args.end(), {"--link", link});
    auto emulator = std::make_unique<EmulatorProcess>(TARVOLIN_EMULATOR_BINARY, args);
    if (!emulator->start()) throw std::runtime_error("the emulator for COM" + std::to_string(com) + " did not start");
    const std::string comLink = m_prefix + "/dosdevices/com" + std::to_string(com);
    fs::remove(comLink);
    fs::create_symlink(link, comLink);
    m_links.push_back(comLink);
    m_modules[com] = std::move(emulator);
    return *m_modules[com];
}

std::string WineBench::state(int com) {
    EmulatorProcess& emulator = at(com);
    emulator.command("state");
    return emulator.waitForLine("STATE ").value_or("(no state)");
}
