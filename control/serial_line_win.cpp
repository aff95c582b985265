#include "control/serial_line_win.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "control/hang_up.h"
#include "control/output_drain.h"

// An overlapped operation with its own event and the bytes it moves. It must
// outlive the operation: the system writes into it until it has ended.
struct WinSerialLine::Io {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> bytes;

    Io() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Io() {
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;

    // Ready for the next operation: event reset, result fields cleared.
    void reset() {
        const HANDLE event = overlapped.hEvent;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        ResetEvent(event);
    }
};

namespace {

// 8N1 at `baud`, no flow control of any kind, errors never stopping I/O;
// DTR and RTS on, as adapters that power a module from them expect.
bool configure(HANDLE port, int baud) {
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings)) return false;
    settings.BaudRate = static_cast<DWORD>(baud);
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    return SetCommState(port, &settings);
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long a cancelled operation may take to end.
constexpr DWORD CancelMs = 200;
// How long the watch may take to take a byte that the driver already holds.
// On Windows a running watch gets the bytes first, so this never waits;
// Wine hands them to it a moment later.
constexpr DWORD HandOverMs = 50;

}  // namespace

WinSerialLine::WinSerialLine() = default;

WinSerialLine::~WinSerialLine() { close(); }

HANDLE WinSerialLine::wakeEvent() const { return m_watch ? m_watch->overlapped.hEvent : nullptr; }

OpenFailure WinSerialLine::open(const std::string& path, int baud) {
    close();
    if (path.empty()) return {OpenError::Missing, {}};
    PortClaim claim;
    if (OpenFailure refused = claim.take(path); !refused.ok()) return refused;
    const auto port = reinterpret_cast<HANDLE>(claim.handle());

    SetupComm(port, QueueBytes, QueueBytes);  // a wish: drivers may keep their own sizes
    if (!configure(port, baud)) return {OpenError::Other, "the port does not take 8N1 at " + std::to_string(baud)};
    // No read timeouts: a read waits until it has all it asked for. The
    // watch asks for one byte; every other read asks for what is there.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
    if (!SetCommTimeouts(port, &timeouts)) return {OpenError::Other, "the port does not take its timeouts"};
    // A byte at the wrong speed is noise; start from clean queues.
    PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);

    auto watch = std::make_unique<Io>();
    auto io = std::make_unique<Io>();
    if (!watch->overlapped.hEvent || !io->overlapped.hEvent) return {OpenError::Other, "no event objects"};
    watch->bytes.resize(1);
    m_claim = std::move(claim);
    m_watch = std::move(watch);
    m_io = std::move(io);
    m_gone = false;
    m_watchPending = false;
    m_taken.clear();
    armWatch();
    return {};
}

bool WinSerialLine::setBaud(int baud) {
    if (!isOpen() || !configure(handle(), baud)) return false;
    // Stale input goes with the old speed, the watch's byte too.
    PurgeComm(handle(), PURGE_RXCLEAR);
    collectWatch(0);
    m_taken.clear();
    armWatch();
    return !hungUp();
}

void WinSerialLine::close() {
    if (!isOpen()) return;
    // What was written goes out to the line first; only what a stalled line
    // could not send in time is dropped, so that the close never waits on
    // it. The purge of the input ends the watch (Wine ends it only on
    // CancelIoEx).
    DWORD purge = PURGE_RXABORT | PURGE_RXCLEAR;
    if (!drainOutput(m_claim.handle(), DrainTimeoutMs)) purge |= PURGE_TXABORT | PURGE_TXCLEAR;
    PurgeComm(handle(), purge);
    if (m_watchPending) {
        CancelIoEx(handle(), &m_watch->overlapped);
        if (!collectWatch(CancelMs)) {
            m_claim.release();  // closing the handle ends what is left
            if (!collectWatch(CancelMs)) {
                (void)m_watch.release();  // the system may still write into it
                m_watchPending = false;
            }
        }
    }
    m_claim.release();
    m_watch.reset();
    m_io.reset();
    m_watchPending = false;
    m_taken.clear();
}

void WinSerialLine::noteFailure(DWORD error) {
    if (error == ERROR_IO_PENDING || error == ERROR_OPERATION_ABORTED) return;
    // Wine ends a read that it was woken for with ERROR_BROKEN_PIPE when the
    // input has been purged (a speed change) before the read could take it.
    // No serial driver means a hang-up by it; a port that went away has no
    // status left to read either.
    if (error == ERROR_BROKEN_PIPE && !deviceHungUp(m_claim.handle())) return;
    m_gone = true;
}

long WinSerialLine::queuedBytes() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle(), &errors, &status)) {
        m_gone = true;
        return -1;
    }
    return static_cast<long>(std::min<DWORD>(status.cbInQue, std::numeric_limits<long>::max()));
}

void WinSerialLine::armWatch() {
    if (!isOpen() || m_watchPending || !m_taken.empty() || m_gone) return;
    m_watch->reset();
    DWORD got = 0;
    if (ReadFile(handle(), m_watch->bytes.data(), 1, &got, &m_watch->overlapped)) {
        // Done at once; its event is set, so the event loop looks too.
        tookByte(got);
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING)
        m_watchPending = true;
    else
        noteFailure(error);
}

void WinSerialLine::tookByte(DWORD got) {
    if (got == 1)
        m_taken.push_back(m_watch->bytes[0]);
    else if (deviceHungUp(m_claim.handle()))
        m_gone = true;
    // Otherwise the watch ended empty, which Windows never does; Wine may
    // when input it was woken for is purged (a speed change) before it
    // reads (or fails it, see noteFailure): the next watch goes on
    // listening.
}

bool WinSerialLine::collectWatch(DWORD waitMs) {
    if (!m_watchPending) return true;
    if (waitMs > 0) WaitForSingleObject(m_watch->overlapped.hEvent, waitMs);
    DWORD got = 0;
    if (GetOverlappedResult(handle(), &m_watch->overlapped, &got, FALSE)) {
        m_watchPending = false;
        tookByte(got);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return false;
    m_watchPending = false;
    noteFailure(error);
    return true;
}

long WinSerialLine::finish(std::unique_ptr<Io>& io, DWORD waitMs) {
    DWORD moved = 0;
    if (WaitForSingleObject(io->overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        CancelIoEx(handle(), &io->overlapped);
        if (WaitForSingleObject(io->overlapped.hEvent, CancelMs) != WAIT_OBJECT_0) {
            (void)io.release();  // the system may still use it
            io = std::make_unique<Io>();
            m_gone = true;  // a port that cannot even cancel is of no further use
            return -1;
        }
    }
    if (!GetOverlappedResult(handle(), &io->overlapped, &moved, FALSE)) {
        noteFailure(GetLastError());
        return -1;
    }
    return static_cast<long>(moved);
}

long WinSerialLine::outcome(BOOL done, DWORD moved, DWORD waitMs) {
    if (done) return static_cast<long>(moved);
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) return finish(m_io, waitMs);
    noteFailure(error);
    return -1;
}

bool WinSerialLine::write(std::span<const uint8_t> bytes) {
    if (!isOpen() || m_gone || bytes.size() > std::numeric_limits<DWORD>::max()) return false;
    const auto size = static_cast<DWORD>(bytes.size());
    m_io->reset();
    m_io->bytes.assign(bytes.begin(), bytes.end());
    DWORD written = 0;
    const BOOL done = WriteFile(handle(), m_io->bytes.data(), size, &written, &m_io->overlapped);
    if (outcome(done, written, WriteTimeoutMs) == static_cast<long>(size)) return true;
    // Whatever did not get out must not go out later, out of turn.
    if (isOpen()) PurgeComm(handle(), PURGE_TXABORT | PURGE_TXCLEAR);
    return false;
}

SerialLine::Wait WinSerialLine::waitForData(int64_t timeoutMs) {
    if (!isOpen()) return Wait::Failed;
    const int64_t deadline = nowMs() + std::clamp<int64_t>(timeoutMs, 0, 60'000);
    for (;;) {
        collectWatch(0);
        if (!m_taken.empty()) return Wait::Ready;
        const long queued = queuedBytes();
        if (m_gone || queued < 0) return Wait::Failed;
        if (queued > 0) return Wait::Ready;
        armWatch();
        if (!m_taken.empty()) return Wait::Ready;
        if (m_gone) return Wait::Failed;
        const int64_t left = deadline - nowMs();
        if (left <= 0 || WaitForSingleObject(m_watch->overlapped.hEvent, static_cast<DWORD>(left)) != WAIT_OBJECT_0)
            return hungUp() ? Wait::Failed : Wait::TimedOut;
    }
}

std::vector<uint8_t> WinSerialLine::read(size_t max) {
    if (!isOpen() || max == 0) return {};
    collectWatch(0);
    long queued = queuedBytes();
    // Bytes the driver holds while the watch still runs: they are the
    // watch's to take first (Wine hands them over a moment late).
    if (m_watchPending && queued > 0) collectWatch(HandOverMs);

    const size_t fromWatch = std::min(max, m_taken.size());
    std::vector<uint8_t> bytes(m_taken.begin(), m_taken.begin() + static_cast<std::ptrdiff_t>(fromWatch));
    m_taken.erase(m_taken.begin(), m_taken.begin() + static_cast<std::ptrdiff_t>(fromWatch));

    if (!m_watchPending && m_taken.empty() && bytes.size() < max && (queued = queuedBytes()) > 0) {
        // Exactly what is there: with no read timeouts the read is complete
        // at once.
        const auto want = static_cast<DWORD>(std::min({max - bytes.size(), MaxRead, static_cast<size_t>(queued)}));
        m_io->reset();
        m_io->bytes.resize(want);
        DWORD got = 0;
        const BOOL done = ReadFile(handle(), m_io->bytes.data(), want, &got, &m_io->overlapped);
        const long moved = outcome(done, got, HandOverMs);
        if (moved > 0) bytes.insert(bytes.end(), m_io->bytes.begin(), m_io->bytes.begin() + moved);
    }
    // Whatever comes next is the watch's again, once nothing is left.
    if (m_taken.empty() && queuedBytes() == 0) armWatch();
    return bytes;
}

bool WinSerialLine::hungUp() {
    if (!isOpen()) return true;
    return m_gone || deviceHungUp(m_claim.handle());
}

bool WinSerialLine::takeWake() {
    if (!isOpen()) return false;
    const bool ended = collectWatch(0);
    // Set for a watch that is still running: nothing happened.
    if (!ended) return false;
    // Not signalled again for what is taken here: the next read starts the
    // next watch.
    ResetEvent(m_watch->overlapped.hEvent);
    const bool woke = !m_taken.empty() || m_gone || queuedBytes() != 0;
    if (!woke) {
        // Nothing to read: keep listening.
        armWatch();
        return false;
    }
    if (m_notify) m_notify();
    return true;
}
