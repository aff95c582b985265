#pragma once

#include <memory>
#include <string>

#include "platform/controls.h"

namespace platform {

enum class MessageIcon { None, Exclamation };

// Everything the panel needs from a user-interface toolkit and the operating
// system. The program uses the Qt implementation; tests use a fake.
class Toolkit {
public:
    virtual ~Toolkit() = default;

    virtual std::unique_ptr<Window> createWindow(const WindowSpec& setup) = 0;
    virtual std::unique_ptr<Frame> createFrame(Container& parent, const ControlSpec& setup) = 0;
    virtual std::unique_ptr<CheckBox> createCheckBox(Container& parent, const ControlSpec& setup,
                                                     CheckBox::Style style) = 0;
    virtual std::unique_ptr<Label> createLabel(Container& parent, const ControlSpec& setup,
                                               const LabelStyle& style) = 0;
    virtual std::unique_ptr<CommandButton> createCommandButton(Container& parent,
                                                               const ControlSpec& setup) = 0;
    virtual std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs) = 0;

    // A modal box with an OK button; returns once the user has closed it.
    virtual void messageBox(const std::string& text, MessageIcon icon, const std::string& title) = 0;
    // Blocks the calling thread.
    virtual void sleep(int milliseconds) = 0;
};

}  // namespace platform
