#pragma once

#include <optional>
#include <string>

#include "tests/support/module_bench.h"

// A pipe of the test's own as a run's standard output, which the test can
// close as a reader that has had enough does (`| head -1`): QProcess only
// stops listening to its own pipe and keeps it open.
class OutputPipe {
public:
    OutputPipe();
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Gives the run the write end as its standard output.
    ModuleBench::Prepare attach();
    // The next line, within 5 s; call once the run has started.
    std::optional<std::string> readLine();
    // The reader goes away.
    void closeReader();

    // A reader that takes nothing (`| sleep 100`) fills a small pipe soon:
    // the pipe holds `bytes` at most (a page at least).
    void limit(int bytes);
    // What the run wrote and nobody has read yet.
    size_t unread() const;

private:
    int m_read = -1;
    int m_write = -1;
    std::string m_partial;
};
