// Windows' side of the ports: device names, the claim of a port and what a
// refused open reports. A port held by another program is played by a
// stand-in for the open call: Wine, where these run, lets a second program
// open a held port.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "control/device_name.h"
#include "control/port_claim.h"
#include "control/port_claim_win.h"
#include "control/port_table.h"
#include "control/serial_line_win.h"

namespace {

TEST(WindowsDeviceNames, OnlyTheDeviceNamespaceCounts) {
    EXPECT_TRUE(isAbsoluteDeviceName(R"(\\.\COM3)"));
    EXPECT_TRUE(isAbsoluteDeviceName(R"(\\.\COM12)"));
    EXPECT_TRUE(isAbsoluteDeviceName(R"(\\?\C:\x)"));
    // COM10 and above cannot be opened by a bare name; a drive path or a
    // relative one is a file; a Unix path means nothing here.
    EXPECT_FALSE(isAbsoluteDeviceName("COM3"));
    EXPECT_FALSE(isAbsoluteDeviceName(R"(C:\COM3)"));
    EXPECT_FALSE(isAbsoluteDeviceName(R"(\COM3)"));
    EXPECT_FALSE(isAbsoluteDeviceName("/dev/ttyS0"));
    EXPECT_FALSE(isAbsoluteDeviceName(R"(\\.\)"));
    EXPECT_FALSE(isAbsoluteDeviceName(""));
}

// A backslash is part of the name, except before a comma or a blank.
TEST(WindowsDeviceNames, PortListsKeepTheirBackslashes) {
    struct Case {
        const char* list;
        const char* table;
        size_t rejected;
    };
    const Case cases[] = {
        {R"(\\.\COM5,COM3=\\.\COM12)", R"(COM1=\\.\COM5, COM3=\\.\COM12)", 0},
        {R"(COM7=\\.\COM7, \\?\C:\a\,b)", R"(COM1=\\?\C:\a,b, COM7=\\.\COM7)", 0},
        {R"(\\.\a\ ,\\.\b\)", R"(COM1=\\.\a , COM2=\\.\b\)", 0},
        {R"(COM3,COM4=COM4,/dev/ttyS0,C:\x)", "(no ports)", 4},
    };
    for (const Case& c : cases) {
        const PortTable table = PortTable::fromList(c.list);
        EXPECT_EQ(table.describe(), c.table) << c.list;
        EXPECT_EQ(table.rejected().size(), c.rejected) << c.list;
    }
}

// --- the claim, with a stand-in for the open call ----------------------------

DWORD failWith = 0;
std::wstring openedName;

void* failingOpen(const wchar_t* name) {
    openedName = name;
    SetLastError(failWith);
    return INVALID_HANDLE_VALUE;
}

struct RefusedCase {
    DWORD error;
    OpenError kind;
    const char* text;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << "error " << c.error; }
};

class RefusedOpen : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override {
        failWith = GetParam().error;
        openedName.clear();
        port_claim_win::setOpenCall(failingOpen);
    }
    void TearDown() override { port_claim_win::setOpenCall(nullptr); }
};

TEST_P(RefusedOpen, ClaimAndLineReportTheSameKind) {
    PortClaim claim;
    const OpenFailure failure = claim.take(R"(\\.\COM9)");
    EXPECT_EQ(openedName, LR"(\\.\COM9)");
    EXPECT_EQ(failure.error, GetParam().kind);
    EXPECT_EQ(failure.text(), GetParam().text);
    EXPECT_FALSE(claim.held());

    WinSerialLine line;
    const OpenFailure lineFailure = line.open(R"(\\.\COM9)", 19200);
    EXPECT_EQ(lineFailure.error, GetParam().kind);
    EXPECT_EQ(lineFailure.text(), GetParam().text);
    EXPECT_FALSE(line.isOpen());
    EXPECT_TRUE(line.hungUp());
    EXPECT_EQ(line.waitForData(10), SerialLine::Wait::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedOpen,
    ::testing::Values(
        // Another program has the port: Windows says "access denied".
        RefusedCase{ERROR_ACCESS_DENIED, OpenError::Busy, "busy, holder unknown"},
        RefusedCase{ERROR_SHARING_VIOLATION, OpenError::Busy, "busy, holder unknown"},
        RefusedCase{ERROR_FILE_NOT_FOUND, OpenError::Missing, "missing"},
        RefusedCase{ERROR_PATH_NOT_FOUND, OpenError::Missing, "missing"},
        RefusedCase{ERROR_DEVICE_NOT_CONNECTED, OpenError::Missing, "missing"},
        RefusedCase{ERROR_PRIVILEGE_NOT_HELD, OpenError::PermissionDenied, "permission denied"}));

TEST(RefusedOpenOther, CarriesTheSystemsWordsAndNumber) {
    failWith = ERROR_GEN_FAILURE;
    port_claim_win::setOpenCall(failingOpen);
    PortClaim claim;
    const OpenFailure failure = claim.take(R"(\\.\COM9)");
    port_claim_win::setOpenCall(nullptr);
    EXPECT_EQ(failure.error, OpenError::Other);
    EXPECT_THAT(failure.text(), ::testing::EndsWith("(error 31)"));
}

// --- the claim with the system's own open call --------------------------------

TEST(PortClaimWin, RefusesWhatIsNoPort) {
    PortClaim claim;
    EXPECT_EQ(claim.take("COM1").error, OpenError::NotAbsolute);
    EXPECT_EQ(claim.take("").error, OpenError::NotAbsolute);
    // No link for this one in the test's prefix, and no such port on a PC.
    EXPECT_EQ(claim.take(R"(\\.\COM231)").error, OpenError::Missing);

    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string file = std::string(folder) + "tarvolin-claim-test.txt";
    std::ofstream(file) << "not a port\n";
    const OpenFailure onFile = claim.take(R"(\\?\)" + file);
    std::remove(file.c_str());
    EXPECT_EQ(onFile.error, OpenError::NotATerminal);
    EXPECT_EQ(onFile.text(), "not a terminal (a regular file)");

    const OpenFailure onNul = claim.take(R"(\\.\NUL)");
    EXPECT_EQ(onNul.error, OpenError::NotATerminal) << onNul.text();
    EXPECT_FALSE(claim.held());
    EXPECT_EQ(PortClaim::holderOf(R"(\\.\COM1)"), "holder unknown");
}

}  // namespace
