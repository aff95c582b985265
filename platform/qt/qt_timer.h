#pragma once

#include <QTimer>

#include "platform/controls.h"

namespace platform::qt {

// A repeating timer on the user-interface thread; switching it on starts the
// count afresh.
class QtTimer : public platform::Timer {
public:
    QtTimer(const std::string& name, int intervalMs);

protected:
    void applyEnabled(bool enabled) override;

private:
    QTimer m_timer;
};

}  // namespace platform::qt
