#include "control/output_drain.h"

#include <windows.h>

bool drainOutput(PortClaim::Handle handle, int64_t timeoutMs) {
    // FlushFileBuffers would wait without a bound; the queue is looked at
    // instead.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status)) return false;
        if (status.cbOutQue == 0) return true;
        if (GetTickCount64() >= until) return false;
        Sleep(1);
    }
}
