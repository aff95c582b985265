#pragma once

#include <string>

#include "cli/output_sink.h"

// The process's own standard output and error, written unbuffered: a line
// reaches the reader (or fails) when writeLine returns.
//
// Descriptors 0, 1 and 2 that the program was started without are taken by
// the null device first, so that no port or file the program opens later can
// get one of their numbers and receive what was meant for the terminal. A
// standard output that was closed stays a failure: every result written to
// it fails.
class StandardStreams : public OutputSink {
public:
    // Before anything else opens a file.
    StandardStreams();

    bool writeLine(std::string_view line) override;
    void errorLine(std::string_view line) override;
    bool readerGone() override;
    std::string failure() const override { return m_failure; }

private:
    // The system's part: all of `text` to standard output, "" when it got
    // there or the reason it did not; all of `text` to standard error, as
    // far as it goes.
    static std::string writeOutput(std::string_view text);
    static void writeError(std::string_view text);

    bool m_outputClosed = false;
    std::string m_failure;
};
