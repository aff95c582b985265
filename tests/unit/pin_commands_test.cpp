// The pin commands against the scripted control: the calls the control sees,
// what reaches the caller's byte, and how results become Booleans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/pin_commands.h"
#include "tests/support/fake_zd6ax.h"

using fake::FakeZD6Ax;
using testing::ElementsAre;
using namespace pin_commands;

namespace {

// A control with a module on an open port, auto mode off so writes succeed.
struct PinCommands : testing::Test {
    // GoogleTest builds a new fixture for each test, so no test sees another's pins or results.
    // The log is cleared last so that it holds the test's own commands alone, which the exact call
    // lists below rely on.
    PinCommands() {
        control.portNames[0] = "COM1";
        fake::FakeModule module;
        module.autoMode = false;
        module.pins[5] = 2;
        control.modules.push_back(module);
        control.setPortOpen(true);
        control.clearCalls();
    }
    FakeZD6Ax control;
};

TEST_F(PinCommands, ReadSendsOneByteAndTakesReplyPositionTwo) {
    // The starting 9 differs from the pin's 2, so the check below shows that the byte was really
    // filled.
    uint8_t value = 9;
    EXPECT_TRUE(Quorv_DI(control, 5, value));
    EXPECT_EQ(value, 2);
    EXPECT_THAT(control.calls(), ElementsAre("SendCommand 18 5", "ReplyByte 2"));
}

TEST_F(PinCommands, FailedReadLeavesValueAndAsksNoReplyByte) {
    // Zero is the control's failure result. The read must stop there, without asking for a reply
    // byte or touching the caller's value.
    control.sendCommandResult = 0;
    uint8_t value = 7;
    EXPECT_FALSE(Quorv_DI(control, 5, value));
    EXPECT_EQ(value, 7);
    EXPECT_THAT(control.calls(), ElementsAre("SendCommand 18 5"));
}

TEST_F(PinCommands, ReplyByteOutsideAByteIsAFailedRead) {
    // Cut down to a byte, these would pass for real values: 256 becomes 0, -1 becomes 255 and
    // 70000 becomes 112. The range check therefore has to come before the narrowing.
    for (int32_t bad : {256, -1, 70000}) {
        control.replyByteResult = bad;
        uint8_t value = 7;
        EXPECT_FALSE(Quorv_DI(control, 5, value)) << bad;
        EXPECT_EQ(value, 7) << bad;
    }
}

TEST_F(PinCommands, WriteSendsIndexThenValueAsAnArray) {
    EXPECT_TRUE(Quorv_DO(control, 11, 1));
    EXPECT_TRUE(Quorv_DO(control, 11, 0));
    EXPECT_TRUE(Quorv_DO(control, 3, 2));
    // Each write is a single command with the index first, and no reply byte is asked for
    // afterwards.
    EXPECT_THAT(control.calls(),
                ElementsAre("SendCommand 17 [11 1]", "SendCommand 17 [11 0]", "SendCommand 17 [3 2]"));
    EXPECT_EQ(control.modules[0].pins[3], 2);
}

// Any non-zero result of the control is true, zero is false, for every command.
TEST_F(PinCommands, NonZeroControlResultsAreTrue) {
    // The negative results rule out a test for "greater than zero", and 2 and 255 rule out a
    // comparison with 1.
    for (int32_t result : {1, -1, 2, 255, -32768}) {
        control.sendCommandResult = result;
        control.autoModeResult = result;
        // One result serves both port commands, SetPort and GetPort.
        control.portResult = result;
        uint8_t value = 0;
        bool enable = true;
        EXPECT_TRUE(Quorv_DI(control, 0, value)) << result;
        EXPECT_TRUE(Quorv_DO(control, 0, value)) << result;
        EXPECT_TRUE(Quorv_SetPort(control, value)) << result;
        EXPECT_TRUE(Quorv_GetPort(control, value)) << result;
        EXPECT_TRUE(zdAutoMode(control, enable)) << result;
    }
    control.sendCommandResult = 0;
    control.autoModeResult = 0;
    control.portResult = 0;
    uint8_t value = 0;
    bool enable = true;
    // The read is left out here because FailedReadLeavesValueAndAsksNoReplyByte covers its zero
    // result.
    EXPECT_FALSE(Quorv_DO(control, 0, value));
    EXPECT_FALSE(Quorv_SetPort(control, value));
    EXPECT_FALSE(Quorv_GetPort(control, value));
    EXPECT_FALSE(zdAutoMode(control, enable));
}

// The flag must arrive uninverted: false turns auto mode off. The module starts with it off, so
// the log and the later switch to true are what show that the calls take effect.
TEST_F(PinCommands, AutoModeHandsOnTheCallersFlag) {
    bool enable = false;
    EXPECT_TRUE(zdAutoMode(control, enable));
    EXPECT_FALSE(control.modules[0].autoMode);
    enable = true;
    EXPECT_TRUE(zdAutoMode(control, enable));
    EXPECT_TRUE(control.modules[0].autoMode);
    EXPECT_THAT(control.calls(), ElementsAre("AutoMode false", "AutoMode true"));
}

TEST_F(PinCommands, SetPortWritesTheByteToPortZero) {
    EXPECT_TRUE(Quorv_SetPort(control, 0x5A));
    // The log shows the byte in decimal: 0x5A is 90.
    EXPECT_THAT(control.calls(), ElementsAre("WritePort 0 90"));
}

TEST_F(PinCommands, GetPortFillsTheCallersByteThroughTheReference) {
    // Pin i becomes bit i of the byte: pins 0, 2 and 7 are high, giving 1 + 4 + 128 = 133, or
    // 0x85.
    control.modules[0].pins = {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    uint8_t value = 0;
    EXPECT_TRUE(Quorv_GetPort(control, value));
    EXPECT_EQ(value, 0x85);
    // Comparing addresses shows that the control was given the caller's own byte and not a local
    // copy.
    EXPECT_EQ(control.lastReadPortTarget(), &value);
    EXPECT_THAT(control.calls(), ElementsAre("ReadPort 0 &byte 1"));
}

// The commands never look at the port: with it closed they are sent and fail.
TEST(PinCommandsClosed, AreSentAndFailWithThePortClosed) {
    FakeZD6Ax control;
    uint8_t value = 4;
    EXPECT_FALSE(Quorv_DI(control, 1, value));
    EXPECT_FALSE(Quorv_DO(control, 1, value));
    EXPECT_EQ(value, 4);
    // The write carries 4 because the failed read before it left the value alone.
    EXPECT_THAT(control.calls(), ElementsAre("SendCommand 18 1", "SendCommand 17 [1 4]"));
}

}  // namespace
