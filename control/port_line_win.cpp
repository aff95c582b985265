#include "control/port_line.h"

#include <QObject>
#include <QWinEventNotifier>

#include "control/serial_line_win.h"

namespace {

// The Win32 line with its idle event watched by the event loop: Qt waits for
// the event with the system's thread pool and calls takeWake() on the
// control's thread, which calls the control's notify function.
class NotifyingWinSerialLine final : public WinSerialLine {
public:
    OpenFailure open(const std::string& path, int baud) override {
        m_notifier.reset();
        OpenFailure result = WinSerialLine::open(path, baud);
        if (result.ok()) {
            m_notifier = std::make_unique<QWinEventNotifier>(wakeEvent());
            QObject::connect(m_notifier.get(), &QWinEventNotifier::activated, m_notifier.get(), [this] { takeWake(); });
        }
        return result;
    }

    void close() override {
        m_notifier.reset();
        WinSerialLine::close();
    }

    ~NotifyingWinSerialLine() override { m_notifier.reset(); }

private:
    std::unique_ptr<QWinEventNotifier> m_notifier;
};

}  // namespace

std::unique_ptr<PortLine> makePortLine() { return std::make_unique<NotifyingWinSerialLine>(); }
