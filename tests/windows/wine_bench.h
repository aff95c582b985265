#pragma once

#include <string>
#include <vector>

#include "tests/support/module_bench.h"

// The Linux side of a test under Wine: emulated modules on pseudo-terminals,
// each reached as COM<n> of the Wine prefix of scripts/wine-sandbox.sh, and
// no other COM port. Removes its links and ends its modules when it goes.
class WineBench {
public:
    // Why a test cannot run here, or "" when it can: outside the sandbox, or
    // without the environment variable naming the program it runs.
    static std::string missing(const char* programVariable);
    // CI runs every Wine test: there a test that cannot run fails.
    static bool mustRun();
    // The environment variable's value, "" when it is unset.
    static std::string env(const char* name);

    WineBench();
    ~WineBench();
    WineBench(const WineBench&) = delete;
    WineBench& operator=(const WineBench&) = delete;

    // tarvolin-emulator with `args` as COM<com>; throws when it does not start.
    EmulatorProcess& module(int com, std::vector<std::string> args);
    EmulatorProcess& at(int com) { return m_bench.module(com); }
    // The emulator's "STATE automode=... pins=..." line for COM<com>.
    std::string state(int com) { return m_bench.state(com); }

    // scripts/wine-run.sh, which runs a Windows program in the sandbox.
    static std::string wineRun();

private:
    std::string m_prefix;
    ModuleBench m_bench;
    std::vector<std::string> m_links;  // in the prefix's dosdevices
};
