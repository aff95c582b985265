#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/output_sink.h"
#include "cli/stop_request.h"

// The process's own standard output and error, written unbuffered: a line
// reaches the reader (or fails) when writeLine returns. Lines end as the
// system's text does (LineEnd).
//
// A write never leaves the program deaf to a stop request: the system's
// write is made on a thread of the stream's own, and the program's thread
// waits for it while it looks at the stop request (stopWith). A reader that
// takes nothing more blocks that thread only. Once a stop has been asked
// for, a write is given AfterStopMs to get through and is then given up:
// what it held, and everything later on that stream, is dropped, and the
// module still gets its auto mode back. The thread of a write given up is
// left to the end of the process.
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
    ~StandardStreams() override;
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // The stop request that every write looks at while it waits; null: none.
    // It must outlive the writes made while it is set.
    void stopWith(const StopRequest* stop) { m_stop = stop; }

    bool writeLine(std::string_view line) override;
    void errorLine(std::string_view line) override;
    bool readerGone() override;
    std::string failure() const override { return m_failure; }

    // "\n" on Unix, "\r\n" on Windows, as the system's own programs end their lines.
    static const std::string_view LineEnd;
    // How long a write may take once a stop has been asked for.
    static constexpr int AfterStopMs = 200;

private:
    class Writer;

    // The system's part: takes the standard streams as the program found
    // them (see above), and tells whether standard output was missing.
    static bool takeStreams();
    // Called on the stream's own thread: all of `text` to standard output
    // or error, "" when it got there or the reason it did not.
    static std::string writeOutput(std::string_view text);
    static std::string writeError(std::string_view text);

    std::unique_ptr<Writer> m_out;
    std::unique_ptr<Writer> m_err;
    const StopRequest* m_stop = nullptr;
    bool m_outputClosed = false;
    std::string m_failure;
};
