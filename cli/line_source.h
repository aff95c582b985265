#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Lines of text as they come in, for a session: each line (without its line
// end) and then the end of input, handed over from the event loop.
//
// A line is a line however long: one longer than MaxLineBytes is discarded
// whole and handed over once, as too long, with its first MaxLineBytes bytes
// (where an id may be read) and its length. Nothing of it is handed over as
// a line.
class LineSource {
public:
    static constexpr size_t MaxLineBytes = 64 * 1024;

    struct Handlers {
        std::function<void(std::string line)> line;
        std::function<void(std::string head, size_t length)> tooLong;
        std::function<void()> end;
    };

    virtual ~LineSource() = default;

    virtual void start(Handlers handlers) = 0;
    // Nothing more is handed over after this.
    virtual void stop() = 0;
};
