#pragma once

#include <functional>

// A request to stop that comes from outside the command (a signal, in the
// program). Code that blocks in the device control looks at requested()
// between calls; an event loop learns of it through onRaised.
class StopRequest {
public:
    virtual ~StopRequest() = default;

    // The signal that asked first; 0 while none has.
    virtual int signalNumber() const = 0;
    bool requested() const { return signalNumber() != 0; }
    // Runs from the event loop after a request; null removes the handler.
    virtual void onRaised(std::function<void()> handler) = 0;
};
