#include "control/port_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "control/device_name.h"
#include "control/port_facts.h"
#include "tests/control/rejected_texts.h"

namespace {

// The cases are written with Unix paths. Where device names are written
// otherwise (Windows: "\\.\COM7"), every '/' that starts a path becomes the
// system's own start of an absolute device name, so the same table holds.
std::string native(std::string_view text) {
    static const std::string start = isAbsoluteDeviceName("/x") ? "/" : R"(\\.\)";
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        const bool startsPath = text[k] == '/' && (k == 0 || text[k - 1] == ',' || text[k - 1] == '=' || text[k - 1] == ' ');
        if (startsPath)
            out += start;
        else
            out += text[k];
    }
    return out;
}

struct ListCase {
    const char* name;
    const char* list;
    const char* table;  // as describe() gives it
    size_t rejected;
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << native(c.list) << '"'; }
};

class PortListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortListTest, NumbersExplicitAndBarePaths) {
    const PortTable table = PortTable::fromList(native(GetParam().list));
    EXPECT_EQ(table.describe(), native(GetParam().table));
    EXPECT_EQ(table.rejected().size(), GetParam().rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PortListTest,
    ::testing::Values(ListCase{"Empty", "", "(no ports)", 0},
                      ListCase{"OnlyBlanks", " , ,", "(no ports)", 0},
                      ListCase{"OneBarePath", "/dev/pts/7", "COM1=/dev/pts/7", 0},
                      ListCase{"BarePathsInOrder", "/a,/b,/c", "COM1=/a, COM2=/b, COM3=/c", 0},
                      ListCase{"ExplicitNumbersSorted", "COM3=/x,COM1=/y", "COM1=/y, COM3=/x", 0},
                      // Explicit numbers are claimed first; bare paths fill the gaps in order.
                      ListCase{"BarePathsAroundAClaimedNumber", "/a,COM1=/b,/c", "COM1=/b, COM2=/a, COM3=/c", 0},
                      ListCase{"ClaimedNumberAfterBarePaths", "/a,/b,COM2=/x", "COM1=/a, COM2=/x, COM3=/b", 0},
                      ListCase{"BlanksAroundEntries", " COM2 = /p , /q ", "COM1=/q, COM2=/p", 0},
                      ListCase{"LowerCaseCom", "com5=/lower", "COM5=/lower", 0},
                      ListCase{"HighestNumber", "COM255=/top", "COM255=/top", 0},
                      // No number, number out of range, no path, a number claimed twice.
                      ListCase{"BadNumbersAndMissingPaths", "COM0=/a,COM256=/b,COMx=/c,COM4=,COM=/e,COM2=/d,COM2=/f", "COM2=/d", 6},
                      // Only absolute paths: nothing is looked up under /dev or the working folder.
                      ListCase{"OnlyAbsolutePaths", "pts/3,COM3=pts/3,ttyS0,./x,../x,~/x,COM5= /y", "COM5=/y", 6},
                      // A comma ends the entry unless escaped; the fragment after it is no port.
                      ListCase{"CommaEndsTheEntry", "COM3=/x/a,b", "COM3=/x/a", 1},
                      ListCase{"EscapedComma", R"(COM3=/x/a\,b,/c)", "COM1=/c, COM3=/x/a,b", 0},
                      // One device under two names is one port: the second name is refused.
                      ListCase{"OneDeviceTwice", "COM1=/x,COM2=/x,/x,COM1=/y", "COM1=/x", 3},
                      // Bytes that are no UTF-8 stay as they are.
                      ListCase{"BytesThatAreNoUtf8", "COM2=/tmp/\xff\xfe\x80", "COM2=/tmp/\xff\xfe\x80", 0}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(PortTableTest, RejectedEntriesAreNamedWithTheReason) {
    const PortTable table = PortTable::fromList(native("pts/3, COM3=/x/a,b,COM9=,COM0=/z,COM1=/p,COM1=/q,COM4=/p,/p"));
    EXPECT_EQ(table.describe(), native("COM1=/p, COM3=/x/a"));
    EXPECT_THAT(rejectedTexts(table),
                ::testing::ElementsAre("pts/3: not an absolute path", "b: not an absolute path", "COM9=: no path",
                                       native("COM0=/z: not COM1 to COM255"),
                                       native("COM1=/q: number taken twice"),
                                       native("COM4=/p: the same device as COM1=/p"),
                                       native("/p: the same device as COM1=/p")));
}

TEST(PortTableTest, NamesByIndexAndEmptyPastTheEnd) {
    const PortTable table = PortTable::fromList(native("COM3=/x,/y"));
    EXPECT_EQ(table.nameAt(0), "COM1");
    EXPECT_EQ(table.nameAt(1), "COM3");
    EXPECT_EQ(table.nameAt(2), "");
    EXPECT_EQ(table.nameAt(255), "");
    EXPECT_EQ(table.nameAt(-1), "");
    EXPECT_EQ(table.pathOf(3), native("/x"));
    EXPECT_EQ(table.pathOf(1), native("/y"));
    EXPECT_FALSE(table.pathOf(2).has_value());
}

// Windows lists its ports by name; each keeps its own number, and a name that
// is no COM<n> (a virtual port driver's "CNCA0") is left out with the reason.
TEST(PortTableTest, PortNamesKeepTheirOwnNumbers) {
    const PortTable table = PortTable::fromPortNames({"COM7", "COM3", "CNCA0", "com12", "COM3", "COM0", "COM256"});
    EXPECT_EQ(table.describe(), R"(COM3=\\.\COM3, COM7=\\.\COM7, COM12=\\.\COM12)");
    EXPECT_THAT(rejectedTexts(table),
                ::testing::ElementsAre("CNCA0: not COM1 to COM255", "COM3: number taken twice",
                                       "COM0: not COM1 to COM255", "COM256: not COM1 to COM255"));
    EXPECT_EQ(table.nameAt(0), "COM3");
    EXPECT_EQ(table.nameAt(2), "COM12");
    EXPECT_EQ(table.source(), "system");
    EXPECT_TRUE(PortTable::fromPortNames({}).entries().empty());
}

// Windows tells a USB adapter's vendor and product in the hardware id of the
// port's device, written differently by each driver.
TEST(PortFactsTest, UsbIdOfAWindowsHardwareId) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(USB\VID_0403&PID_6001&REV_0600)", "0403:6001"},
        {R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", "0403:6001"},
        {R"(USB\VID_067B&PID_2303&REV_0300)", "067b:2303"},
        {R"(USB\VID_2341&PID_0043&MI_00)", "2341:0043"},
        {R"(ACPI\PNP0501)", ""},
        {R"(USB\VID_04&PID_6001)", ""},
        {"", ""},
    };
    for (const auto& [id, usb] : cases) EXPECT_EQ(usbIdFromHardwareId(id), usb) << id;
}

}  // namespace
