// Unix's device names in the port table: absolute paths, and a backslash
// that escapes whatever follows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/device_name.h"
#include "control/port_table.h"
#include "tests/control/rejected_texts.h"
#include "tests/control/temp_folder.h"

namespace {

TEST(UnixDeviceNames, OnlyAbsolutePathsCount) {
    EXPECT_TRUE(isAbsoluteDeviceName("/dev/ttyUSB0"));
    EXPECT_TRUE(isAbsoluteDeviceName("/"));
    EXPECT_FALSE(isAbsoluteDeviceName("ttyUSB0"));
    EXPECT_FALSE(isAbsoluteDeviceName("./ttyUSB0"));
    EXPECT_FALSE(isAbsoluteDeviceName(R"(\\.\COM3)"));
    EXPECT_FALSE(isAbsoluteDeviceName(""));
}

TEST(UnixDeviceNames, BackslashEscapesTheNextCharacter) {
    const PortTable table = PortTable::fromList(R"(/a\\b,/c\ ,\ /d)");
    EXPECT_EQ(table.describe(), R"(COM1=/a\b, COM2=/c )");
    EXPECT_THAT(rejectedTexts(table), ::testing::ElementsAre(R"(\ /d: not an absolute path)"));

    const PortTable dangling = PortTable::fromList(R"(/a,/b\)");
    EXPECT_EQ(dangling.describe(), "COM1=/a");
    EXPECT_THAT(rejectedTexts(dangling), ::testing::ElementsAre(R"(/b\: ends in a lone backslash)"));
}

// A link leads to the device it names: listed beside it, it is the same
// device under a second name, refused as such.
TEST(UnixDeviceNames, ALinkToAListedDeviceIsTheSameDevice) {
    TempFolder folder;
    const std::string device = folder.file("device");
    const std::string link = folder.link("link", device);
    const std::string other = folder.file("other");
    const PortTable table = PortTable::fromList("COM1=" + device + ",COM2=" + link + "," + other);
    EXPECT_EQ(table.describe(), "COM1=" + device + ", COM2=" + other);
    EXPECT_THAT(rejectedTexts(table),
                ::testing::ElementsAre("COM2=" + link + ": the same device as COM1=" + device));
}

}  // namespace
