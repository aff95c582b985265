// The pin panel, the auto-mode toggle and the unload on the fake toolkit: what
// reaches the control, and the colours and values the rows show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/panel_fixture.h"

using fake::Panel;
using platform::CheckBox;
using platform::ColourWord;
using testing::ElementsAre;
using testing::ElementsAreArray;
namespace colour = platform::colour;

namespace {

constexpr int16_t Rows = 12;

ColourWord rowColour(Panel& p, int16_t row) {
    // Box and label always carry the same colour; a mismatch is a fault.
    EXPECT_EQ(p.form->chkPIO(row).backColor(), p.form->Label1(row).backColor()) << "row " << row;
    return p.form->chkPIO(row).backColor();
}

// A case's own name in the test's name, for cases that carry one.
constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

std::vector<ColourWord> rowColours(Panel& p) {
    std::vector<ColourWord> colours;
    for (int16_t i = 0; i < Rows; ++i) colours.push_back(rowColour(p, i));
    return colours;
}

std::vector<int16_t> boxValues(Panel& p) {
    std::vector<int16_t> values;
    for (int16_t i = 0; i < Rows; ++i) values.push_back(p.form->chkPIO(i).value());
    return values;
}

std::vector<std::string> readCalls() {
    std::vector<std::string> calls;
    for (int i = 0; i < Rows; ++i) {
        calls.push_back("SendCommand 18 " + std::to_string(i));
        calls.push_back("ReplyByte 2");
    }
    return calls;
}

TEST(PinPanel, StartsNeutralWithNothingSent) {
    Panel p;
    EXPECT_EQ(p.form->form().caption(), "Tarvolin");
    EXPECT_THAT(rowColours(p), testing::Each(colour::ButtonFace));
    EXPECT_THAT(boxValues(p), testing::Each(0));
    EXPECT_EQ(p.form->chkAutoMode().value(), 0);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::ButtonFace);
    EXPECT_FALSE(p.form->TimerClear().enabled());
    EXPECT_EQ(p.form->TimerClear().interval(), 1000);
    EXPECT_TRUE(p.form->cmdPIO(0).enabled());
    EXPECT_TRUE(p.form->cmdAutoScan().enabled());
    EXPECT_FALSE(p.form->bBusy);
    EXPECT_TRUE(p.log.empty());
}

// One read per row in row order and no write, although most values differ
// from the boxes; every row shows its value and turns green.
TEST(ReadPass, ReadsEveryRowOnceAndWritesNothing) {
    Panel p;
    auto& module = p.openModule();
    module.pins = {1, 0, 2, 1, 0, 0, 1, 1, 2, 0, 1, 0};
    p.box(1).setValue(1);  // port open, auto mode on: refused, but the box keeps 1
    p.log.clear();

    p.readButton().userClick();

    EXPECT_THAT(p.log, ElementsAreArray(readCalls()));
    EXPECT_THAT(boxValues(p), ElementsAre(1, 0, 2, 1, 0, 0, 1, 1, 2, 0, 1, 0));
    EXPECT_THAT(rowColours(p), testing::Each(colour::Green));
    EXPECT_TRUE(p.form->TimerClear().enabled());
    EXPECT_TRUE(p.form->cmdPIO(0).enabled());
    EXPECT_FALSE(p.form->bBusy);
}

TEST(ReadPass, AllReadsFailingTurnsEveryRowRedAndClearsASecondLater) {
    Panel p;  // no port open: every read fails
    p.box(4).setValue(2);
    p.box(7).setValue(1);
    p.log.clear();

    p.readButton().userClick();

    EXPECT_THAT(p.log, ElementsAreArray([] {
                    std::vector<std::string> calls;
                    for (int i = 0; i < Rows; ++i) calls.push_back("SendCommand 18 " + std::to_string(i));
                    return calls;
                }()));
    EXPECT_THAT(boxValues(p), ElementsAre(0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_THAT(rowColours(p), testing::Each(colour::Red));
    EXPECT_TRUE(p.form->cmdPIO(0).enabled());

    p.toolkit.advance(999);
    EXPECT_THAT(rowColours(p), testing::Each(colour::Red));
    p.toolkit.advance(1);
    EXPECT_THAT(rowColours(p), testing::Each(colour::ButtonFace));
    EXPECT_FALSE(p.form->TimerClear().enabled());
}

// A value the box cannot hold is no usable pin value: the row goes red and the
// box keeps what it had; the other rows are read as usual.
TEST(ReadPass, ValueAboveTwoIsAFailedRow) {
    Panel p;
    auto& module = p.openModule();
    module.pins.fill(1);
    module.pins[3] = 7;
    p.box(3).setValue(2);

    p.readButton().userClick();

    EXPECT_EQ(p.form->chkPIO(3).value(), 2);
    EXPECT_EQ(rowColour(p, 3), colour::Red);
    EXPECT_EQ(rowColour(p, 4), colour::Green);
    EXPECT_EQ(p.form->chkPIO(11).value(), 1);
}

TEST(ReadPass, ButtonDisabledAndBusyWhileItRuns) {
    Panel p;
    p.openModule();
    std::vector<std::pair<bool, bool>> seen;  // (Read enabled, bBusy) at each nested click
    for (int16_t i = 0; i < Rows; ++i)
        p.form->chkPIO(i).onClick([&] { seen.emplace_back(p.form->cmdPIO(0).enabled(), p.form->bBusy); });
    p.control->modules[0].pins.fill(1);

    p.form->cmdPIO_Click(0);

    ASSERT_EQ(seen.size(), 12u);
    for (auto [enabled, busy] : seen) {
        EXPECT_FALSE(enabled);
        EXPECT_TRUE(busy);
    }
}

struct WriteCase {
    const char* name;
    int16_t before;
    bool portOpen;
    bool autoModeOff;
    int16_t after;
    std::vector<std::string> calls;
    ColourWord colour;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class PinWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(PinWrite, UserClickWritesTheBoxValue) {
    const WriteCase& c = GetParam();
    Panel p;
    if (c.portOpen) p.openModule().autoMode = !c.autoModeOff;
    p.form->bBusy = true;  // sets the starting value without a write
    p.box(6).setValue(c.before);
    p.form->bBusy = false;
    p.log.clear();

    p.box(6).userClick();

    EXPECT_EQ(p.form->chkPIO(6).value(), c.after);
    EXPECT_THAT(p.log, ElementsAreArray(c.calls));
    EXPECT_EQ(rowColour(p, 6), c.colour);
    EXPECT_EQ(rowColour(p, 5), colour::ButtonFace);
    EXPECT_TRUE(p.form->TimerClear().enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinWrite,
    testing::Values(
        WriteCase{"LowToHigh", 0, true, true, 1, {"PortOpen", "SendCommand 17 [6 1]"}, colour::Green},
        WriteCase{"HighToLow", 1, true, true, 0, {"PortOpen", "SendCommand 17 [6 0]"}, colour::Green},
        WriteCase{"ReleasedToHigh", 2, true, true, 1, {"PortOpen", "SendCommand 17 [6 1]"}, colour::Green},
        // The module refuses writes in auto mode: red, the box keeps its new value.
        WriteCase{"RefusedInAutoMode", 0, true, false, 1, {"PortOpen", "SendCommand 17 [6 1]"}, colour::Red},
        // No port: red, and nothing but the open-state read reaches the control.
        WriteCase{"WithoutAPort", 0, false, true, 1, {"PortOpen"}, colour::Red}),
    caseName);

TEST(PinWrite, CodeWriteOfGrayedSendsTwoAndEqualWriteSendsNothing) {
    Panel p;
    p.openModule().autoMode = false;
    p.form->chkPIO(2).setValue(2);
    p.form->chkPIO(2).setValue(2);
    EXPECT_THAT(p.log, ElementsAre("PortOpen", "SendCommand 17 [2 2]"));
    EXPECT_EQ(p.control->modules[0].pins[2], 2);
}

TEST(PinWrite, PassesItsRowThroughNeutralBeforeTheResult) {
    Panel p;
    p.openModule().autoMode = false;
    p.form->chkPIO(0).setBackColor(colour::Red);
    p.form->chkPIO(1).setBackColor(colour::Red);
    p.form->Label1(0).setBackColor(colour::Red);
    std::vector<ColourWord> atCommand;
    p.control->onCall = [&](const std::string& line) {
        if (line.rfind("SendCommand 17", 0) == 0) atCommand.push_back(rowColour(p, 0));
    };
    p.box(0).userClick();
    EXPECT_THAT(atCommand, ElementsAre(colour::ButtonFace));
    EXPECT_EQ(rowColour(p, 0), colour::Green);
    EXPECT_EQ(p.form->chkPIO(1).backColor(), colour::Red);  // other rows keep theirs
}

TEST(PinWrite, SuppressedWhileBusy) {
    Panel p;
    p.openModule().autoMode = false;
    p.form->bBusy = true;
    p.box(3).userClick();
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(rowColour(p, 3), colour::ButtonFace);
    EXPECT_FALSE(p.form->TimerClear().enabled());
}

struct ToggleCase {
    const char* name;
    int16_t before;
    int16_t after;
    std::string write;
    friend void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
};

class PinToggle : public testing::TestWithParam<ToggleCase> {};

TEST_P(PinToggle, DescriptionClickFlipsTheBoxWhichWritesThePin) {
    const ToggleCase& c = GetParam();
    Panel p;
    p.openModule().autoMode = false;
    p.form->bBusy = true;
    p.box(9).setValue(c.before);
    p.form->bBusy = false;
    p.log.clear();

    p.label(9).userClick();

    EXPECT_EQ(p.form->chkPIO(9).value(), c.after);
    EXPECT_THAT(p.log, ElementsAre("PortOpen", c.write));
    EXPECT_EQ(rowColour(p, 9), colour::Green);
}

INSTANTIATE_TEST_SUITE_P(Cases, PinToggle,
                         testing::Values(ToggleCase{"LowToHigh", 0, 1, "SendCommand 17 [9 1]"},
                                         ToggleCase{"HighToLow", 1, 0, "SendCommand 17 [9 0]"},
                                         ToggleCase{"ReleasedToHigh", 2, 1, "SendCommand 17 [9 1]"}),
                         caseName);

TEST(PinToggle, WhileBusyFlipsTheBoxOnly) {
    Panel p;
    p.form->bBusy = true;
    p.label(0).userClick();
    EXPECT_EQ(p.form->chkPIO(0).value(), 1);
    EXPECT_TRUE(p.log.empty());
}

// Two writes 500 ms apart: the first row stays lit until 1000 ms after the
// second, and both clear at the same tick.
TEST(ClearTimer, SecondAccessRestartsTheSecond) {
    Panel p;
    p.openModule().autoMode = false;
    p.box(1).userClick();
    p.toolkit.advance(500);
    p.box(2).userClick();
    p.toolkit.advance(999);
    EXPECT_EQ(rowColour(p, 1), colour::Green);
    EXPECT_EQ(rowColour(p, 2), colour::Green);
    p.toolkit.advance(1);
    EXPECT_THAT(rowColours(p), testing::Each(colour::ButtonFace));
}

TEST(Interrupt, LightsTheIndicatorUntilTheNextTick) {
    Panel p;
    p.control->interrupt();
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::Red);
    EXPECT_TRUE(p.form->TimerClear().enabled());
    p.toolkit.advance(1000);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::ButtonFace);
    EXPECT_TRUE(p.log.empty());
}

TEST(Interrupt, WhileRowsAreLitAllClearTogether) {
    Panel p;
    p.openModule().autoMode = false;
    p.box(0).userClick();
    p.toolkit.advance(400);
    p.control->interrupt();  // restarts the count
    p.toolkit.advance(999);
    EXPECT_EQ(rowColour(p, 0), colour::Green);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::Red);
    p.toolkit.advance(1);
    EXPECT_EQ(rowColour(p, 0), colour::ButtonFace);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::ButtonFace);
}

TEST(Interrupt, PinAccessAfterItClearsItWithTheRows) {
    Panel p;
    p.openModule().autoMode = false;
    p.control->interrupt();
    p.toolkit.advance(600);
    p.box(0).userClick();  // stops and restarts the timer
    p.toolkit.advance(999);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::Red);
    p.toolkit.advance(1);
    EXPECT_EQ(p.form->labOnIRQ().backColor(), colour::ButtonFace);
}

// Every change of the toggle makes exactly one auto-mode call with the
// matching flag; results are not looked at.
TEST(AutoModeToggle, PressAndReleaseSwitchAutoModeOffThenOn) {
    Panel p;
    p.openModule();
    p.toggle().userClick();
    EXPECT_FALSE(p.control->modules[0].autoMode);
    p.toggle().userClick();
    EXPECT_TRUE(p.control->modules[0].autoMode);
    EXPECT_THAT(p.log, ElementsAre("AutoMode false", "AutoMode true"));
}

TEST(AutoModeToggle, WorksWithoutAPortAndIgnoresFailure) {
    Panel p;
    p.toggle().userClick();
    EXPECT_EQ(p.form->chkAutoMode().value(), 1);
    EXPECT_THAT(p.log, ElementsAre("AutoMode false"));
    EXPECT_THAT(rowColours(p), testing::Each(colour::ButtonFace));
}

TEST(AutoModeToggle, GrayedCountsAsChecked) {
    Panel p;
    p.form->chkAutoMode().setValue(2);
    EXPECT_THAT(p.log, ElementsAre("AutoMode false"));
}

TEST(Unload, WithTogglePressedSwitchesAutoModeOnBeforeClosing) {
    Panel p;
    p.openModule();
    p.toggle().userClick();
    p.log.clear();
    p.window().close();
    EXPECT_THAT(p.log, ElementsAre("AutoMode true"));
    EXPECT_TRUE(p.control->modules[0].autoMode);
    EXPECT_TRUE(p.window().closed);
    EXPECT_EQ(p.form->chkAutoMode().value(), 0);
    EXPECT_TRUE(p.control->isOpen());  // the port is not closed here
}

TEST(Unload, WithToggleUpSendsNothingAndCloses) {
    Panel p;
    p.window().close();
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(p.window().closed);
}

}  // namespace
