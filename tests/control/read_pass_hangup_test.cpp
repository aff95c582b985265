// The panel's Read pass on the real control while the module hangs up in the
// middle of it: the window's logic on the fake toolkit, the control on a
// pseudo-terminal that the test plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "control/serial_control.h"
#include "platform/colour.h"
#include "tests/support/pty_peer.h"
#include "tests/support/stretched_clock.h"
#include "tests/support/fake_toolkit.h"
#include "window/frmMain.h"

namespace {

namespace colour = platform::colour;

TEST(ReadPassOnTheControl, HangUpMidPassEndsThePassWithTheRestRedAndThePortClosed) {
    PtyPeer peer;
    // Answers pins 0 to 4 with their index modulo 3; vanishes at the read of pin 5.
    peer.setResponder([](const codec::Request& r) {
        return PtyPeer::reply(r, 0, {static_cast<uint8_t>(r.data.at(0) % 3)});
    });
    peer.hangUpOn([](const codec::Request& r) { return r.cmd == 0x12 && r.data.at(0) == 5; });
    ::setenv("ZD6AX_PORTS", ("COM1=" + peer.slavePath()).c_str(), 1);

    fake::FakeToolkit toolkit;
    auto owned = std::make_unique<SerialControl>(std::make_unique<StretchedClock>());
    SerialControl& control = *owned;
    frmMain form(toolkit, std::move(owned));
    control.setPortNumber(1);
    control.setPortOpen(true);
    ASSERT_TRUE(control.PortOpen());

    form.cmdPIO_Click(0);

    for (int16_t row = 0; row < 12; ++row) {
        const bool answered = row < 5;
        EXPECT_EQ(form.chkPIO(row).backColor(), answered ? colour::Green : colour::Red) << row;
        EXPECT_EQ(form.Label1(row).backColor(), answered ? colour::Green : colour::Red) << row;
        if (answered) {
            EXPECT_EQ(form.chkPIO(row).value(), row % 3) << row;
        }
    }
    EXPECT_TRUE(form.cmdPIO(0).enabled());
    EXPECT_FALSE(control.PortOpen());
    // Nothing more went out once the line was down.
    EXPECT_EQ(peer.requests().size(), 6u);
}

}  // namespace
