#include "cli/standard_input.h"

#include <QSocketNotifier>
#include <unistd.h>

#include <cerrno>

// A notifier on descriptor 0. One read per notification: it never blocks,
// since the descriptor is readable, and the descriptor's own flags (shared
// with the shell) stay as they are.
struct StandardInput::Reader {
    QSocketNotifier notifier{STDIN_FILENO, QSocketNotifier::Read};
};

StandardInput::StandardInput() = default;

StandardInput::~StandardInput() = default;

void StandardInput::startReading() {
    m_reader = std::make_unique<Reader>();
    QObject::connect(&m_reader->notifier, &QSocketNotifier::activated, [this] {
        char buffer[4096];
        ssize_t got = 0;
        do got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        const bool ended = got <= 0;  // a read error ends the input just the same
        // The notifier rests while the lines are handed over.
        m_reader->notifier.setEnabled(false);
        if (handOver(std::string_view(buffer, ended ? 0 : static_cast<size_t>(got)), ended))
            m_reader->notifier.setEnabled(true);
    });
}

void StandardInput::stopReading() {
    // Not destroyed here: stop() may come from inside a handler that the
    // notifier's own signal is running.
    if (m_reader) m_reader->notifier.setEnabled(false);
}
