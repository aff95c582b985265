#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

// A toolkit without a screen, for tests. Controls keep their state in the
// seam's base classes; the fakes add what a user would do (click, close) and a
// virtual clock that lets the timers tick only when a test lets time pass.
namespace fake {

using CallLog = std::vector<std::string>;

class FakeToolkit;

class FakeCheckBox : public platform::CheckBox {
public:
    using CheckBox::CheckBox;
    // A user's click: the value changes first, then Click is raised.
    void userClick() {
        userToggled();
        raiseClick();
    }

    // What assistive technology has been told, in order: each name and each
    // description (a repeated one is a report told again).
    std::vector<std::string> namesTold;
    std::vector<std::string> descriptionsTold;

protected:
    void showCaption(const std::string&) override {}
    void showValue(int16_t) override {}
    void showBackColor(platform::ColourWord) override {}
    void showAccessibleName(const std::string& name) override { namesTold.push_back(name); }
    void showAccessibleDescription(const std::string& description) override {
        descriptionsTold.push_back(description);
    }
};

class FakeLabel : public platform::Label {
public:
    using Label::Label;
    void userClick() { raiseClick(); }

    std::vector<std::string> descriptionsTold;

protected:
    void showCaption(const std::string&) override {}
    void showBackColor(platform::ColourWord) override {}
    void showAccessibleDescription(const std::string& description) override {
        descriptionsTold.push_back(description);
    }
    void showLabelFor(platform::CheckBox&) override {}
};

class FakeCommandButton : public platform::CommandButton {
public:
    using CommandButton::CommandButton;
    // A disabled button cannot be clicked.
    void userClick() { raiseClick(); }

protected:
    void showCaption(const std::string&) override {}
    void showEnabled(bool) override {}
};

class FakeFrame : public platform::Frame {
public:
    using Frame::Frame;

protected:
    void showCaption(const std::string&) override {}
};

class FakeTimer : public platform::Timer {
public:
    FakeTimer(FakeToolkit& toolkit, std::string name, int intervalMs)
        : Timer(std::move(name), intervalMs), m_toolkit(toolkit) {}
    ~FakeTimer() override;
    int64_t dueAt() const { return m_dueAt; }
    void fire() { raiseTimer(); }

protected:
    void applyEnabled(bool enabled) override;

private:
    FakeToolkit& m_toolkit;
    int64_t m_dueAt = 0;
};

class FakeWindow : public platform::Window {
public:
    using Window::Window;
    void setFocusOrder(const std::vector<platform::Control*>& order,
                       platform::Control* initial) override {
        focusOrder = order;
        initialFocus = initial;
    }
    void show() override { shown = true; }
    void close() override {
        if (raiseUnload()) closed = true;
    }

    std::vector<platform::Control*> focusOrder;
    platform::Control* initialFocus = nullptr;
    bool shown = false;
    bool closed = false;

protected:
    void showCaption(const std::string&) override {}
};

class FakeToolkit : public platform::Toolkit {
public:
    // Sleeps and message boxes go to `log` when one is given, so that a test
    // sees them in order with the device control's calls.
    explicit FakeToolkit(CallLog* log = nullptr) : m_log(log) {}

    std::unique_ptr<platform::Window> createWindow(const platform::WindowSpec& setup) override;
    std::unique_ptr<platform::Frame> createFrame(platform::Container& parent,
                                                 const platform::ControlSpec& setup) override;
    std::unique_ptr<platform::CheckBox> createCheckBox(platform::Container& parent,
                                                       const platform::ControlSpec& setup,
                                                       platform::CheckBox::Style style) override;
    std::unique_ptr<platform::Label> createLabel(platform::Container& parent,
                                                 const platform::ControlSpec& setup,
                                                 const platform::LabelStyle& style) override;
    std::unique_ptr<platform::CommandButton> createCommandButton(
        platform::Container& parent, const platform::ControlSpec& setup) override;
    std::unique_ptr<platform::Timer> createTimer(const std::string& name, int intervalMs) override;

    void messageBox(const std::string& text, platform::MessageIcon icon,
                    const std::string& title) override;
    void sleep(int milliseconds) override;

    // The virtual clock. Sleeping moves it without letting timers tick (the
    // thread is blocked); advance() is the event loop running: every timer
    // that falls due ticks at its moment.
    int64_t now() const { return m_now; }
    void advance(int64_t milliseconds);
    void forget(FakeTimer* timer);

    struct Box {
        std::string text;
        platform::MessageIcon icon;
        std::string title;
    };
    std::vector<Box> boxes;
    std::vector<int> sleeps;
    // Runs while a message box is open, before it is closed.
    std::function<void(const Box&)> whileBoxOpen;

private:
    CallLog* m_log;
    int64_t m_now = 0;
    std::vector<FakeTimer*> m_timers;
};

}  // namespace fake
