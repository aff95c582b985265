#include "control/auto_mode_owed.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>

#include "control/module_link.h"
#include "device/protocol.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_line.h"

namespace {

codec::Request requestIn(std::span<const uint8_t> frame) {
    const auto message = codec::parseBody(frame.subspan(2, frame[1]));
    return std::get<codec::Request>(*message);
}

// The auto-mode request that ends a module's time on a port, and what the
// module does with it, placed exactly on the line's clock.
struct EndCase {
    const char* name;
    bool on;                               // the switch asked for
    std::optional<int64_t> firstAnswerMs;  // after the write; none: never
    uint8_t status;                        // of that answer
    bool idleBeforeTheClose;               // the line is looked at before the close
    bool askedOnceMore;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

// 19200 bit/s: the request's 8 bytes take 5 ms, so the reply window ends
// 35 ms after the write.
constexpr int64_t WindowEndMs = 5 + ModuleLink::ReplyWindowMs;

class AutoModeAtTheEnd : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        link.attach(line, 19200);
        // As the control does it: every reply that says auto mode is on, a
        // late one too, settles what is owed.
        link.setReplySeen([&](const codec::Reply& reply) {
            if (reply.cmd == protocol::cmd::AutoMode && reply.status == 0 && !reply.data.empty())
                owed.heard(reply.data[0] != 0);
        });
    }

    ManualClock clock;
    ScriptedLine line{clock};
    Trace trace;
    ModuleLink link{clock, trace};
    AutoModeOwed owed;
};

TEST_P(AutoModeAtTheEnd, AnUnansweredSwitchOnIsAskedOnceMoreBeforeTheClose) {
    const EndCase& c = GetParam();
    int writes = 0;
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        const codec::Request request = requestIn(frame);
        // The first request is answered as the case says, the one more at
        // once: a module that was only late.
        const std::optional<int64_t> after = writes++ == 0 ? c.firstAnswerMs : std::optional<int64_t>(2);
        const uint8_t status = writes == 1 ? c.status : uint8_t{0};
        if (after)
            line.arriveAt(at + *after, codec::encode(codec::Reply{request.seq, request.cmd, status,
                                                                  status == 0 ? request.data : std::vector<uint8_t>{}}));
    };
    const std::array<uint8_t, 1> data{static_cast<uint8_t>(c.on ? 1 : 0)};
    owed.switched(c.on, link.transact(protocol::cmd::AutoMode, data).outcome == ModuleLink::Outcome::NoReply);
    if (c.idleBeforeTheClose) {
        clock.advance(50);
        link.pollIdle();
    }

    EXPECT_EQ(owed.settle(link, trace), c.askedOnceMore);
    EXPECT_FALSE(owed.owed());
    EXPECT_FALSE(owed.settle(link, trace)) << "asked once more, not until it answers";
    ASSERT_EQ(line.written().size(), c.askedOnceMore ? 2u : 1u);
    if (c.askedOnceMore) {
        const codec::Request again = requestIn(line.written()[1]);
        EXPECT_EQ(again.cmd, protocol::cmd::AutoMode);
        EXPECT_EQ(again.data, std::vector<uint8_t>{1});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoModeAtTheEnd,
    ::testing::Values(EndCase{"AnsweredInTime", true, 2, 0, false, false},
                      EndCase{"AnsweredAtTheWindowsLastMoment", true, WindowEndMs, 0, false, false},
                      EndCase{"AnsweredOneMsLate", true, WindowEndMs + 1, 0, false, true},
                      EndCase{"NeverAnswered", true, std::nullopt, 0, false, true},
                      EndCase{"LateAnswerTakenBeforeTheClose", true, WindowEndMs + 1, 0, true, false},
                      EndCase{"Refused", true, 2, protocol::status::BadArgument, false, false},
                      EndCase{"SwitchOffUnanswered", false, std::nullopt, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
