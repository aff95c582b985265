#include "cli/standard_input.h"

#include <QSocketNotifier>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

StandardInput::StandardInput() = default;

StandardInput::~StandardInput() = default;

void StandardInput::start(std::function<void(std::string line)> onLine, std::function<void()> onEnd) {
    m_onLine = std::move(onLine);
    m_onEnd = std::move(onEnd);
    m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readSome(); });
}

void StandardInput::stop() {
    // Not destroyed here: stop() may come from inside a handler that the
    // notifier's own signal is running.
    if (m_notifier) m_notifier->setEnabled(false);
    m_onLine = nullptr;
    m_onEnd = nullptr;
}

// One read per notification: it never blocks, since the descriptor is
// readable, and the descriptor's own flags (shared with the shell) stay as
// they are. The notifier rests while the lines are handed over: a handler
// may run the event loop (a session's watch), and must not be handed the
// next lines from inside it.
void StandardInput::readSome() {
    char buffer[4096];
    ssize_t got = 0;
    do got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    const bool ended = got <= 0;  // a read error ends the input just the same
    if (!ended) m_partial.append(buffer, static_cast<size_t>(got));

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n', start)) {
        lines.push_back(m_partial.substr(start, end - start));
        start = end + 1;
    }
    m_partial.erase(0, start);
    // A last line without its line end still counts; one without end at all
    // is handed over in pieces rather than held without bound.
    if ((ended && !m_partial.empty()) || m_partial.size() > MaxLineBytes) lines.push_back(std::exchange(m_partial, {}));

    m_notifier->setEnabled(false);
    for (std::string& line : lines) {
        if (!m_onLine) return;  // stopped by a handler
        m_onLine(std::move(line));
    }
    if (ended) {
        if (m_onEnd) m_onEnd();
        return;
    }
    if (m_onLine) m_notifier->setEnabled(true);
}
