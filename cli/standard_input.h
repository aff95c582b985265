#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line_source.h"

// The lines of the process's standard input, read from the event loop as
// they come: a pipe, a terminal or a file alike. A line longer than
// MaxLineBytes is counted, not held: its first MaxLineBytes bytes are kept
// and the rest is dropped up to its line end.
//
// How the bytes are waited for is the system's (standard_input_unix.cpp,
// standard_input_win.cpp); cutting them into lines is shared.
class StandardInput : public LineSource {
public:
    StandardInput();
    ~StandardInput() override;

    void start(Handlers handlers) override;
    void stop() override;

private:
    struct Reader;
    // A line as it was cut from the input.
    struct Cut {
        std::string text;  // all of it, or its head when it is too long
        size_t length;     // without its line end
    };

    // The system's part: starts waiting for bytes, and hands them to
    // handOver() from the event loop; stops handing them over.
    void startReading();
    void stopReading();

    // Hands over the whole lines that `bytes` completes (and, once the input
    // `ended`, what is left); whether lines are still wanted afterwards. A
    // handler may run the event loop (a session's watch): the system's part
    // hands nothing further over until this returns.
    bool handOver(std::string_view bytes, bool ended);
    // The line read so far, ended: a CR before its LF goes too.
    Cut cutLine();

    std::unique_ptr<Reader> m_reader;
    Handlers m_handlers;
    // The line being read: its first MaxLineBytes + 1 bytes (room for a CR
    // that ends a line of the longest length), and how long it is so far.
    std::string m_partial;
    size_t m_length = 0;
    bool m_endsInCr = false;
};
