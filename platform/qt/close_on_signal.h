#pragma once

#include <QObject>

#include "platform/controls.h"

class QSocketNotifier;

namespace platform::qt {

// Turns SIGTERM, SIGINT and SIGHUP into a close of the window, so that ending
// the session or the terminal runs the window's unload like its close button
// does (the module gets its auto mode back). One instance per program.
class CloseOnSignal : public QObject {
    Q_OBJECT

public:
    explicit CloseOnSignal(platform::Window& window);
    ~CloseOnSignal() override;

private:
    platform::Window& m_window;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform::qt
