// The signal pipe under the emulator's loop and the Qt programs' quit on
// signal: a signal becomes a readable byte, the first one is kept, the code a
// signal interrupts finds errno as it left it, and the handlers found before
// come back afterwards.
#include "platform/process/signal_pipe_unix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

int waiting(int fd) {
    int bytes = 0;
    ::ioctl(fd, FIONREAD, &bytes);
    return bytes;
}

volatile sig_atomic_t ownHandlerRan = 0;
extern "C" void ownHandler(int) { ownHandlerRan = 1; }

}  // namespace

TEST(SignalPipe, ASignalLeavesAByteAndTheFirstOneIsKept) {
    const platform::process::SignalPipe pipe;
    ASSERT_TRUE(pipe.ok()) << pipe.error();
    EXPECT_FALSE(readable(pipe.fd()));
    EXPECT_EQ(pipe.signalNumber(), 0);

    ::raise(SIGINT);
    ::raise(SIGTERM);
    EXPECT_TRUE(readable(pipe.fd()));
    EXPECT_EQ(pipe.signalNumber(), SIGINT);

    pipe.drain();
    EXPECT_FALSE(readable(pipe.fd()));
    EXPECT_EQ(pipe.signalNumber(), SIGINT);
}

TEST(SignalPipe, TheInterruptedCodeKeepsItsErrnoWhenThePipeIsFull) {
    const platform::process::SignalPipe pipe;
    ASSERT_TRUE(pipe.ok()) << pipe.error();
    // Fill the pipe, so that the handler's write fails and would leave EAGAIN.
    int before = -1;
    for (int i = 0; i < 1'000'000 && waiting(pipe.fd()) != before; ++i) {
        before = waiting(pipe.fd());
        for (int k = 0; k < 1024; ++k) ::raise(SIGHUP);
    }
    ASSERT_GT(before, 0);
    ASSERT_EQ(waiting(pipe.fd()), before) << "the pipe never filled up";

    errno = EDOM;
    ::raise(SIGTERM);
    EXPECT_EQ(errno, EDOM);
}

TEST(SignalPipe, OneAtATimeAndTheHandlersFoundBeforeComeBack) {
    struct sigaction own {}, previous {};
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &own, &previous), 0);
    {
        const platform::process::SignalPipe first;
        ASSERT_TRUE(first.ok()) << first.error();
        const platform::process::SignalPipe second;
        EXPECT_FALSE(second.ok());
        EXPECT_EQ(second.error(), EBUSY);

        ::raise(SIGHUP);
        EXPECT_TRUE(readable(first.fd()));
        EXPECT_EQ(ownHandlerRan, 0);
    }
    ::raise(SIGHUP);
    EXPECT_EQ(ownHandlerRan, 1);
    // The next one may have them again.
    const platform::process::SignalPipe again;
    EXPECT_TRUE(again.ok()) << again.error();
    ::sigaction(SIGHUP, &previous, nullptr);
}

// A signal ignored when the pipe is made (nohup, a background job of a
// non-interactive shell) stays ignored, during and after; the others are
// taken as ever.
TEST(SignalPipe, SignalsIgnoredBeforeStayIgnored) {
    struct sigaction ignore {}, previous {}, now {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
    {
        const platform::process::SignalPipe pipe;
        ASSERT_TRUE(pipe.ok()) << pipe.error();
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::raise(SIGHUP);
        EXPECT_FALSE(readable(pipe.fd()));
        EXPECT_EQ(pipe.signalNumber(), 0);
        ::raise(SIGTERM);
        EXPECT_EQ(pipe.signalNumber(), SIGTERM);
    }
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &previous, nullptr);
}
