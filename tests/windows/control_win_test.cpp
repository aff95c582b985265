// The device control on Windows, with Qt: a port that another program holds
// is refused as busy and traced so, as on Unix. Wine lets a second program
// open a held port, so the held port is played by a stand-in for the open
// call.
#include <windows.h>

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <io.h>
#include <sstream>
#include <string>

#include "control/port_claim_win.h"
#include "control/serial_control.h"

namespace {

void* heldElsewhere(const wchar_t*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// What the code under `body` writes on standard error.
template <typename Body>
std::string standardError(Body body) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string file = std::string(folder) + "tarvolin-control-win-test.err";
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    FILE* sink = std::fopen(file.c_str(), "w");
    _dup2(_fileno(sink), _fileno(stderr));
    body();
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
    std::fclose(sink);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(file.c_str());
    return text.str();
}

TEST(ControlOnWindows, HeldPortIsRefusedAndTracedAsBusy) {
    _putenv_s("ZD6AX_PORTS", R"(COM9=\\.\COM9)");
    _putenv_s("ZD6AX_TRACE", "1");
    port_claim_win::setOpenCall(heldElsewhere);
    std::string trace;
    {
        SerialControl control;
        control.setPortNumber(9);
        trace = standardError([&] { control.setPortOpen(true); });
        EXPECT_FALSE(control.PortOpen());
        EXPECT_EQ(control.lastOpenFailure().error, OpenError::Busy);
    }
    port_claim_win::setOpenCall(nullptr);
    _putenv_s("ZD6AX_TRACE", "");
    EXPECT_THAT(trace, ::testing::HasSubstr(R"(open COM9 \\.\COM9 at 19200 failed: busy, holder unknown)"));
}

}  // namespace

// The control posts its calls to the event loop: an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
