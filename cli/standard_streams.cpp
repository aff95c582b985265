/*
 * Writes lines to the standard streams, each joined with its newline beforehand.
 */
#include "cli/standard_streams.h"

#include <utility>

bool StandardStreams::writeLine(std::string_view line) {
    if (m_outputClosed) {
        m_failure = "standard output is closed";
        return false;
    }
    std::string text(line);
    text += '\n';
    std::string failure = writeOutput(text);
    // An empty string means success; m_failure then keeps what it held.
    if (failure.empty()) return true;
    m_failure = std::move(failure);
    return false;
}

void StandardStreams::errorLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    writeError(text);
}
