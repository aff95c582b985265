#pragma once

#include <string>
#include <string_view>

// Where tarvolin-cli's lines go: results to standard output, errors to
// standard error. The program writes to its real streams; tests record the
// lines and make a stream fail.
class OutputSink {
public:
    virtual ~OutputSink() = default;

    // One line on standard output (the newline is added), handed to the
    // system at once. False when not all of it got there; failure() says why.
    virtual bool writeLine(std::string_view line) = 0;
    // One line on standard error. Its failure is not reported: there is
    // nowhere left to report it.
    virtual void errorLine(std::string_view line) = 0;
    // Whoever reads standard output has gone (the far end of a pipe closed),
    // found without writing anything.
    virtual bool readerGone() = 0;
    // Why the last failed write failed ("Broken pipe").
    virtual std::string failure() const = 0;
};
