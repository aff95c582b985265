#pragma once

#include <functional>
#include <string>

// Lines of text as they come in, for a session: each line (without its line
// end) and then the end of input, handed over from the event loop.
class LineSource {
public:
    virtual ~LineSource() = default;

    virtual void start(std::function<void(std::string line)> onLine, std::function<void()> onEnd) = 0;
    // Nothing more is handed over after this.
    virtual void stop() = 0;
};
