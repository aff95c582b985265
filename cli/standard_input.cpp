#include "cli/standard_input.h"

#include <algorithm>
#include <utility>

void StandardInput::start(Handlers handlers) {
    m_handlers = std::move(handlers);
    startReading();
}

void StandardInput::stop() {
    stopReading();
    m_handlers = {};
}

StandardInput::Cut StandardInput::cutLine() {
    // A line ended by CR LF (Windows' consoles and text files) loses its CR too.
    size_t length = m_length;
    if (m_endsInCr) --length;
    if (length < m_partial.size()) m_partial.resize(length);
    Cut cut{std::exchange(m_partial, {}), length};
    m_length = 0;
    m_endsInCr = false;
    return cut;
}

bool StandardInput::handOver(std::string_view bytes, bool ended) {
    std::vector<Cut> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        if (!part.empty()) {
            const size_t room = MaxLineBytes + 1 - std::min(m_partial.size(), MaxLineBytes + 1);
            m_partial.append(part.substr(0, room));
            m_length += part.size();
            m_endsInCr = part.back() == '\r';
        }
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        lines.push_back(cutLine());
    }
    // A last line without its line end still counts.
    if (ended && m_length > 0) lines.push_back(cutLine());

    // A handler may stop the input: each runs from a copy of its own.
    for (Cut& line : lines) {
        if (!m_handlers.line) return false;  // stopped by a handler
        if (line.length > MaxLineBytes) {
            line.text.resize(MaxLineBytes);
            if (const auto tooLong = m_handlers.tooLong) tooLong(std::move(line.text), line.length);
        } else {
            const auto handle = m_handlers.line;
            handle(std::move(line.text));
        }
    }
    if (ended) {
        if (const auto end = m_handlers.end) end();
        return false;
    }
    return static_cast<bool>(m_handlers.line);
}
