/*
 * Builds the fake controls and runs the timers on a virtual clock, so no real time passes in a
 * test. Callers own the timers that createTimer() returns, while the toolkit keeps plain pointers
 * to them for advance() to search. The toolkit must therefore outlive its timers, whose
 * destructors call back into it through forget().
 */
#include "tests/support/fake_toolkit.h"

#include <algorithm>
#include <limits>

namespace fake {

FakeTimer::~FakeTimer() { m_toolkit.forget(this); }

void FakeTimer::applyEnabled(bool enabled) {
    // Counts from the virtual present: enabled at 500 with an interval of 200, the timer is due at
    // 700. Disabling leaves m_dueAt stale, which is harmless because advance() skips disabled
    // timers.
    if (enabled) m_dueAt = m_toolkit.now() + interval();
}

std::unique_ptr<platform::Window> FakeToolkit::createWindow(const platform::WindowSpec& setup) {
    return std::make_unique<FakeWindow>(setup);
}

std::unique_ptr<platform::Frame> FakeToolkit::createFrame(platform::Container&,
                                                          const platform::ControlSpec& setup) {
    return std::make_unique<FakeFrame>(setup);
}

std::unique_ptr<platform::CheckBox> FakeToolkit::createCheckBox(platform::Container&,
                                                                const platform::ControlSpec& setup,
                                                                platform::CheckBox::Style style) {
    return std::make_unique<FakeCheckBox>(setup, style);
}

std::unique_ptr<platform::Label> FakeToolkit::createLabel(platform::Container&,
                                                          const platform::ControlSpec& setup,
                                                          const platform::LabelStyle& style) {
    return std::make_unique<FakeLabel>(setup, style);
}

std::unique_ptr<platform::CommandButton> FakeToolkit::createCommandButton(
    platform::Container&, const platform::ControlSpec& setup) {
    return std::make_unique<FakeCommandButton>(setup);
}

std::unique_ptr<platform::Timer> FakeToolkit::createTimer(const std::string& name,
                                                          int intervalMs) {
    auto timer = std::make_unique<FakeTimer>(*this, name, intervalMs);
    m_timers.push_back(timer.get());
    return timer;
}

void FakeToolkit::messageBox(const std::string& text, platform::MessageIcon icon,
                             const std::string& title) {
    if (m_log) m_log->push_back("MsgBox " + text);
    boxes.push_back(Box{text, icon, title});
    // The box is stored first, so the callback already finds it in boxes.
    if (whileBoxOpen) whileBoxOpen(boxes.back());
}

void FakeToolkit::sleep(int milliseconds) {
    if (m_log) m_log->push_back("Sleep " + std::to_string(milliseconds));
    sleeps.push_back(milliseconds);
    // No timer fires here; one that falls due during the sleep waits for the next advance().
    m_now += milliseconds;
}

// Fires due timers in order of time, not of creation. With timers due at 30 and 50, advance(40)
// from 0 fires the first at 30 and stops at 40. A timer due exactly at the end still fires, and of
// two due together the one created earlier goes first.
void FakeToolkit::advance(int64_t milliseconds) {
    const int64_t end = m_now + milliseconds;
    for (;;) {
        // The search starts afresh after each tick, since a handler may create, destroy or switch
        // timers.
        FakeTimer* next = nullptr;
        int64_t due = std::numeric_limits<int64_t>::max();
        for (FakeTimer* timer : m_timers) {
            if (timer->enabled() && timer->dueAt() <= end && timer->dueAt() < due) {
                next = timer;
                due = timer->dueAt();
            }
        }
        if (!next) break;
        m_now = due;
        // A tick that leaves the timer on lets it run for another interval.
        next->setEnabled(true);
        // Fired after rearming, so that a handler which disables its timer has the last word.
        next->fire();
    }
    m_now = end;
}

}  // namespace fake

namespace fake {
void FakeToolkit::forget(FakeTimer* timer) {
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}
}  // namespace fake
