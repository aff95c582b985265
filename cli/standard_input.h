#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "cli/line_source.h"

class QSocketNotifier;

// The lines of the process's standard input, read from the event loop as
// they come: a pipe, a terminal or a file alike. A line longer than
// MaxLineBytes is handed over in pieces rather than held without bound.
class StandardInput : public LineSource {
public:
    StandardInput();
    ~StandardInput() override;

    void start(std::function<void(std::string line)> onLine, std::function<void()> onEnd) override;
    void stop() override;

    static constexpr size_t MaxLineBytes = 64 * 1024;

private:
    void readSome();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(std::string)> m_onLine;
    std::function<void()> m_onEnd;
    std::string m_partial;
};
