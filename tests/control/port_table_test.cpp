#include "control/port_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ListCase {
    const char* name;
    const char* list;
    const char* table;  // as describe() gives it
    size_t rejected;
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << c.list << '"'; }
};

class PortListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortListTest, NumbersExplicitAndBarePaths) {
    const PortTable table = PortTable::fromList(GetParam().list);
    EXPECT_EQ(table.describe(), GetParam().table);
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
                      ListCase{"EscapedBackslashAndBlanks", R"(/a\\b,/c\ ,\ /d)", R"(COM1=/a\b, COM2=/c )", 1},
                      ListCase{"LoneBackslashAtTheEnd", R"(/a,/b\)", "COM1=/a", 1},
                      // Bytes that are no UTF-8 stay as they are.
                      ListCase{"BytesThatAreNoUtf8", "COM2=/tmp/\xff\xfe\x80", "COM2=/tmp/\xff\xfe\x80", 0}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(PortTableTest, RejectedEntriesAreNamedWithTheReason) {
    const PortTable table = PortTable::fromList(R"(pts/3, COM3=/x/a,b,COM9=,COM0=/z,COM1=/p,COM1=/q,/r\)");
    EXPECT_EQ(table.describe(), "COM1=/p, COM3=/x/a");
    std::vector<std::string> rejected;
    for (const PortTable::Rejected& entry : table.rejected()) rejected.push_back(entry.text());
    EXPECT_THAT(rejected,
                ::testing::ElementsAre("pts/3: not an absolute path", "b: not an absolute path", "COM9=: no path",
                                       "COM0=/z: not COM1 to COM255", "COM1=/q: number taken twice",
                                       R"(/r\: ends in a lone backslash)"));
}

TEST(PortTableTest, NamesByIndexAndEmptyPastTheEnd) {
    const PortTable table = PortTable::fromList("COM3=/x,/y");
    EXPECT_EQ(table.nameAt(0), "COM1");
    EXPECT_EQ(table.nameAt(1), "COM3");
    EXPECT_EQ(table.nameAt(2), "");
    EXPECT_EQ(table.nameAt(255), "");
    EXPECT_EQ(table.nameAt(-1), "");
    EXPECT_EQ(table.pathOf(3), "/x");
    EXPECT_EQ(table.pathOf(1), "/y");
    EXPECT_FALSE(table.pathOf(2).has_value());
}

}  // namespace
