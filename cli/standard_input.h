#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/line_source.h"

// The lines of the process's standard input, read from the event loop as
// they come: a pipe, a terminal or a file alike. A line longer than
// MaxLineBytes is handed over in pieces rather than held without bound.
//
// How the bytes are waited for is the system's (standard_input_unix.cpp,
// standard_input_win.cpp); cutting them into lines is shared.
class StandardInput : public LineSource {
public:
    StandardInput();
    ~StandardInput() override;

    void start(std::function<void(std::string line)> onLine, std::function<void()> onEnd) override;
    void stop() override;

    static constexpr size_t MaxLineBytes = 64 * 1024;

private:
    struct Reader;

    // The system's part: starts waiting for bytes, and hands them to
    // handOver() from the event loop; stops handing them over.
    void startReading();
    void stopReading();

    // Hands over the whole lines that `bytes` completes (and, once the input
    // `ended`, what is left); whether lines are still wanted afterwards. A
    // handler may run the event loop (a session's watch): the system's part
    // hands nothing further over until this returns.
    bool handOver(std::string_view bytes, bool ended);

    std::unique_ptr<Reader> m_reader;
    std::function<void(std::string)> m_onLine;
    std::function<void()> m_onEnd;
    std::string m_partial;
};
