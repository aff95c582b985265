/*
 * Passes each QTimer timeout on to raiseTimer; construction sets the interval but starts nothing.
 */
#include "platform/qt/qt_timer.h"

#include "platform/qt/qt_text.h"

namespace platform::qt {

QtTimer::QtTimer(const std::string& name, int intervalMs) : Timer(name, intervalMs) {
    m_timer.setObjectName(toQString(name));
    m_timer.setInterval(intervalMs);
    // The member timer is the context, so the connection ends with it.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { raiseTimer(); });
}

void QtTimer::applyEnabled(bool enabled) {
    if (enabled)
        m_timer.start();  // restarts a running timer
    else
        m_timer.stop();
}

}  // namespace platform::qt
