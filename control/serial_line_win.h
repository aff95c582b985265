#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/port_claim.h"
#include "control/port_line.h"

// A serial line over Win32 comm calls, used blocking on the calling thread:
// 8N1, no flow control, DTR and RTS on, the port opened without sharing
// (PortClaim) for overlapped I/O.
//
// The next byte is always awaited by a one-byte overlapped read (the watch)
// with no read timeouts: it completes when a byte arrives or the device
// fails, and its event is what the line waits on, inside a member and,
// watched by the event loop (wakeEvent, takeWake), while nobody reads. There
// is no thread and no timer, and nothing runs while the line is quiet. A
// read returns the byte the watch took, if any, and then exactly what the
// driver holds, so it never waits for more. (Waiting with WaitCommEvent or
// with interval timeouts would be the usual alternatives; Wine, where the
// tests run, turns the one into a poll on pseudo-terminals and holds the
// other for the whole timeout.)
//
// A device that went away (an adapter unplugged) shows as a status that can
// no longer be read (deviceHungUp), or as a read, write or watch that fails
// other than by our own cancelling.
class WinSerialLine : public PortLine {
public:
    // Bytes the driver is asked to queue each way.
    static constexpr DWORD QueueBytes = 4096;
    // How long a write may take to reach the driver before it counts as failed.
    static constexpr int WriteTimeoutMs = 500;
    // Bytes one read takes at most.
    static constexpr size_t MaxRead = 64 * 1024;

    WinSerialLine();
    ~WinSerialLine() override;
    WinSerialLine(const WinSerialLine&) = delete;
    WinSerialLine& operator=(const WinSerialLine&) = delete;

    OpenFailure open(const std::string& path, int baud) override;
    bool setBaud(int baud) override;
    void close() override;
    bool isOpen() const override { return m_claim.held(); }
    // Called from takeWake() only: on whatever thread watches wakeEvent().
    void setNotify(std::function<void()> notify) override { m_notify = std::move(notify); }

    bool write(std::span<const uint8_t> bytes) override;
    Wait waitForData(int64_t timeoutMs) override;
    std::vector<uint8_t> read(size_t max) override;
    bool hungUp() override;

    // Signalled when the watch ends: a byte came or the line failed. A
    // manual-reset event, valid from open() to close(); takeWake() resets it.
    HANDLE wakeEvent() const;
    // To be called once wakeEvent() is signalled: takes what the watch
    // brought and calls the notify function when a byte is waiting or the
    // line failed. Returns whether it did.
    bool takeWake();

private:
    struct Io;

    HANDLE handle() const { return reinterpret_cast<HANDLE>(m_claim.handle()); }
    // Bytes in the driver's input queue; -1 when the status cannot be read.
    long queuedBytes();
    // Starts the watch unless it runs or its byte waits to be read.
    void armWatch();
    // Takes the watch's result once it has ended, waiting up to `waitMs`;
    // whether it has ended.
    bool collectWatch(DWORD waitMs);
    // The watch ended having read `got` bytes (one, or none).
    void tookByte(DWORD got);
    // Waits up to `waitMs` for `io` to end, cancelling it when it does not;
    // the bytes it moved, or -1. An operation that not even cancelling ends
    // keeps its buffer for good: the Io is let go, never freed under it.
    long finish(std::unique_ptr<Io>& io, DWORD waitMs);
    // The bytes that the read or write just started on m_io moved (`done`
    // and `moved` are what the call gave): at once, or once it has ended
    // within `waitMs`; -1 when it failed.
    long outcome(BOOL done, DWORD moved, DWORD waitMs);
    // An I/O call failed with `error`: unless we cancelled it, or it is
    // Wine's failure of a read whose input a speed change purged, the
    // device is gone.
    void noteFailure(DWORD error);

    PortClaim m_claim;
    std::unique_ptr<Io> m_watch;
    std::unique_ptr<Io> m_io;
    bool m_watchPending = false;
    // What the watch took and no read has returned yet.
    std::vector<uint8_t> m_taken;
    bool m_gone = false;
    std::function<void()> m_notify;
};
