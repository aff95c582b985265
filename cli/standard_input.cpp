#include "cli/standard_input.h"

#include <utility>
#include <vector>

void StandardInput::start(std::function<void(std::string line)> onLine, std::function<void()> onEnd) {
    m_onLine = std::move(onLine);
    m_onEnd = std::move(onEnd);
    startReading();
}

void StandardInput::stop() {
    stopReading();
    m_onLine = nullptr;
    m_onEnd = nullptr;
}

bool StandardInput::handOver(std::string_view bytes, bool ended) {
    m_partial.append(bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n', start)) {
        // A line ended by CR LF (Windows' consoles and text files) loses
        // its CR too.
        const size_t stop = end > start && m_partial[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(m_partial.substr(start, stop - start));
        start = end + 1;
    }
    m_partial.erase(0, start);
    // A last line without its line end still counts; one without end at all
    // is handed over in pieces rather than held without bound.
    if ((ended && !m_partial.empty()) || m_partial.size() > MaxLineBytes) lines.push_back(std::exchange(m_partial, {}));

    for (std::string& line : lines) {
        if (!m_onLine) return false;  // stopped by a handler
        m_onLine(std::move(line));
    }
    if (ended) {
        if (m_onEnd) m_onEnd();
        return false;
    }
    return static_cast<bool>(m_onLine);
}
