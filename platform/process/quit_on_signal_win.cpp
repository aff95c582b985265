#include "platform/process/quit_on_signal.h"

#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <mutex>

// Windows has no signals: a console program gets console events instead, on
// a thread the system starts for each. Ctrl-C and Ctrl-Break ask the program
// to stop; closing the console window, logging off and shutting down end the
// process as soon as the handler returns, so the handler then waits (up to
// the few seconds the system grants) until the program has done its closing,
// that is until this object is gone. A program without a console (the
// panel) gets none of these.
namespace platform::process {

namespace {

// The number a Unix shell reports for the same ending, so that exit codes
// (128 + n) mean the same on both systems.
constexpr int Interrupt = 2;  // SIGINT: Ctrl-C, Ctrl-Break
constexpr int HangUp = 1;     // SIGHUP: the console window closed
constexpr int Terminate = 15; // SIGTERM: logoff, shutdown

// The system gives a console program 5 s after a close, logoff or shutdown.
constexpr DWORD ClosingGraceMs = 4500;

std::atomic<int> firstSignal{0};
std::mutex instanceLock;
QuitOnSignal* instance = nullptr;
std::function<void()>* handler = nullptr;
HANDLE finished = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type) {
    int number = 0;
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        number = Interrupt;
        break;
    case CTRL_CLOSE_EVENT:
        number = HangUp;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        number = Terminate;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    HANDLE done = nullptr;
    {
        const std::lock_guard<std::mutex> hold(instanceLock);
        if (!instance) return FALSE;
        std::function<void()>* onSignal = handler;
        QMetaObject::invokeMethod(
            instance,
            [onSignal] {
                if (*onSignal) (*onSignal)();
            },
            Qt::QueuedConnection);
        done = finished;
    }
    if (number != Interrupt && done) WaitForSingleObject(done, ClosingGraceMs);
    return TRUE;
}

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
    firstSignal = 0;
    const std::lock_guard<std::mutex> hold(instanceLock);
    instance = this;
    handler = &m_onSignal;
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

QuitOnSignal::~QuitOnSignal() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard<std::mutex> hold(instanceLock);
    instance = nullptr;
    handler = nullptr;
    // A handler still waiting lets the system end the process now. The event
    // is left to the system: that handler may still hold it.
    if (finished) SetEvent(finished);
    finished = nullptr;
}

int QuitOnSignal::signalNumber() const { return firstSignal; }

}  // namespace platform::process
